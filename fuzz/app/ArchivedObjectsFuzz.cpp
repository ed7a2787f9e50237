// Feeds arbitrary bytes to the keyed unarchiver with the classes that the program reads from
// archives linked in: the views of the interface layer and of the screens (StyledButton,
// SongIconView), the ad library's banner and its cached responses, colours. Whatever it refuses
// comes with a read error. Every view it makes lays out and, at a size a screen can show, draws;
// a cached response holds its response and its body; and what it accepts archives again, reads
// back, and archives a second time to the same bytes.
//
// Web views are refused here, as each would start a page's processes; for the same reason
// nothing is sent awakeFromNib (a banner's makes a web view).
#include "FuzzArchives.h"
#include "FuzzTarget.h"

#include "ads/banner/AKBannerView.h"
#include "ads/net/AKCachedURLResponse.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSCoder.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSKeyedUnarchiver.h"
#include "platform/foundation/NSString.h"
#include "platform/graphics/UIImage.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIWindow.h"
#include "platform/web/UIWebView.h"
#include "screens/lists/SongIconView.h"
#include "support/widgets/styledbutton/StyledButton.h"

#include <vector>

namespace {

// Stands in for the web view classes: refuses every archive.
class FuzzRefusedWebView : public NSObject {
    TN_DECLARE_CLASS(FuzzRefusedWebView, NSObject)
public:
    NSObject* initWithCoder(NSCoder* coder) {
        coder->failWithCode(NSCoderReadCorruptError, "no web view is made while fuzzing");
        return nullptr;
    }
};

struct ArchivedObjectsEnvironment {
    ArchivedObjectsEnvironment() {
        // Linked, so that an input naming them reaches their coders.
        for (rt::Class* cls : {AKBannerView::staticClass(), AKCachedURLResponse::staticClass(), SongIconView::staticClass(),
                               StyledButton::staticClass()})
            TN_FUZZ_CHECK(NSKeyedUnarchiver::classForClassName(NSString::with(cls->name()).get()) == cls);
        for (rt::Class* cls : rt::Class::allClasses()) {
            if (cls->isMetaClass() || !cls->isSubclassOf(UIWebView::staticClass())) continue;
            webViewNames.push_back(NSString::with(cls->name()));
            NSKeyedUnarchiver::setClassForClassName(FuzzRefusedWebView::staticClass(), webViewNames.back().get());
        }
    }
    ~ArchivedObjectsEnvironment() {
        for (const rt::Ref<NSString>& name : webViewNames) NSKeyedUnarchiver::setClassForClassName(nullptr, name.get());
    }
    ArchivedObjectsEnvironment(const ArchivedObjectsEnvironment&) = delete;
    ArchivedObjectsEnvironment& operator=(const ArchivedObjectsEnvironment&) = delete;

    // Refusals are the rule here: their log lines are not written.
    tn::ScopedConfiguration sandbox{[](tn::Settings& s) { s.logLevel = tn::LogLevel::Off; }};
    std::vector<rt::Ref<NSString>> webViewNames;
};

// The largest side drawn: twice a screen's width. Larger views are laid out only (their pictures
// would take the fuzzer's memory).
constexpr CGFloat kLargestDrawnSide = 640;

void useMadeObject(NSObject* object) {
    if (auto* cached = rt::as<AKCachedURLResponse>(object)) {
        TN_FUZZ_CHECK(cached->response() && cached->data());
        return;
    }
    auto* view = rt::as<UIView>(object);
    if (!view) return;
    view->layoutIfNeeded();
    const CGRect b = view->bounds();
    if (!(b.size.width > 0 && b.size.height > 0 && b.size.width <= kLargestDrawnSide && b.size.height <= kLargestDrawnSide))
        return;
    // A window is drawn as it is: shown, it would join the screen.
    if (!rt::as<UIWindow>(view)) view->setHidden(false);
    rt::Ref<UIImage> picture = view->snapshotImage();
    TN_FUZZ_CHECK(picture);
}

}  // namespace

TN_DEFINE_CLASS(FuzzRefusedWebView) {
    b.adopt(NSCoding::protocol());
    b.method<&FuzzRefusedWebView::initWithCoder>(NSCoding::initWithCoder);
}

TN_FUZZ_TARGET_IN(archived_objects, ArchivedObjectsEnvironment) {
    rt::AutoreleasePool pool;
    rt::Ref<NSData> bytes = NSData::dataWithBytesNoCopy(const_cast<uint8_t*>(data), size, false);
    rt::Ref<NSError> error;
    std::vector<rt::Ref<NSObject>> made;
    rt::Ref<NSKeyedUnarchiver> unarchiver = NSKeyedUnarchiver::alloc()->initForReadingFromDataError(bytes.get(), &error);
    rt::Ref<NSObject> root;
    if (unarchiver) {
        unarchiver->setDidDecodeObject([&made](NSObject* object) { made.emplace_back(object); });
        root = unarchiver->decodeObjectForKey(NSKeyedArchiveRootObjectKey);
        unarchiver->finishDecoding();
        error = unarchiver->error();
    }
    if (error) {
        TN_FUZZ_CHECK(tn_fuzz::isArchiveReadError(error.get()));
        return 0;
    }
    if (!root) return 0;
    for (const rt::Ref<NSObject>& object : made) useMadeObject(object.get());
    tn_fuzz::checkArchivesAgain(root.get());
    return 0;
}
