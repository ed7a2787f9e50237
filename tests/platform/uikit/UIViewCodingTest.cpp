/*
 * Checks that views archived with the keyed archiver come back from an interface file as new
 * objects of the class they were archived as. Frame, hidden flag, alpha, background colour and tag
 * survive, and each view class gets the parts its own initialiser makes. awakeFromNib runs only
 * after every object in the file is made. Damaged coded forms, and views whose parts cannot be
 * archived, fail to load with NSCoderReadCorruptError. The tn_test helpers do the archiving and
 * loading, and `window` comes from the WindowTest fixture. AwakeRecorder keeps one static log
 * shared across instances and tests, so the test that reads it clears it first.
 */
#include "UIKitTesting.h"

#include "platform/foundation/ArchiveTesting.h"
#include "platform/foundation/NSError.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIDrawnView.h"
#include "platform/uikit/UINavigationButton.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Writes down when it is made from an archive and when it awakes, in one log for all of them.
class AwakeRecorder : public UIView {
    TN_DECLARE_CLASS(AwakeRecorder, UIView)
public:
    // The base decoder runs first, and a null from it is passed on, so a refused archive leaves no
    // entry; the tag read for the entry is the one the base has already decoded.
    AwakeRecorder* initWithCoder(NSCoder* coder) override {
        if (!UIView::initWithCoder(coder)) return nullptr;
        log().push_back("made " + std::to_string(tag()));
        return this;
    }
    // Logged apart from the making so the test can see every "made" entry come before any "awake"
    // entry.
    void awakeFromNib() override { log().push_back("awake " + std::to_string(tag())); }
    // A function-local static, so every AwakeRecorder writes to the same vector and its entries
    // outlive a single test.
    static std::vector<std::string>& log() {
        static std::vector<std::string> entries;
        return entries;
    }
};

// Returns the components as the CGColor holds them: two (white, alpha) for a grey colour and four
// (red, green, blue, alpha) for an RGB one, which is what the expected vectors below count on.
std::vector<CGFloat> componentsOf(UIColor* color) { return color->CGColor()->components(); }

class UIViewCodingTest : public tn_test::WindowTest {};

}  // namespace

TN_DEFINE_CLASS(AwakeRecorder) {}

TEST_F(UIViewCodingTest, ViewsComeBackFromAnInterfaceFile) {
    // The 10.5 origin checks that a fractional frame survives the round trip exactly.
    rt::Ref<UIView> shaded = UIView::make(CGRectMake(10.5, 20, 100, 44));
    shaded->setHidden(true);
    shaded->setAlpha(0.25);
    shaded->setBackgroundColor(UIColor::colorWithRedGreenBlueAlpha(0.2, 0.4, 0.6, 0.8).get());
    shaded->setTag(7);
    rt::Ref<UIView> plain = UIView::make(CGRectMake(0, 0, 320, 480));
    plain->setBackgroundColor(UIColor::clearColor());
    rt::Ref<UIButton> button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setFrame(CGRectMake(5, 6, 70, 30));
    button->setTag(3);

    // The returned array keeps the order of the list passed in, which is why the checks below read
    // indices 0, 1 and 2.
    rt::Ref<NSArray> objects = tn_test::loadArchivedInterfaceFile({shaded, plain, button});
    ASSERT_TRUE(objects);
    ASSERT_EQ(objects->count(), 3u);
    auto* shadedBack = rt::as<UIView>(objects->objectAtIndex(0));
    ASSERT_TRUE(shadedBack);
    // The loaded view is a fresh object, not the original handed to the archiver.
    EXPECT_NE(shadedBack, shaded.get());
    EXPECT_EQ(shadedBack->frame(), CGRectMake(10.5, 20, 100, 44));
    EXPECT_TRUE(shadedBack->isHidden());
    EXPECT_EQ(shadedBack->alpha(), 0.25);
    EXPECT_EQ(componentsOf(shadedBack->backgroundColor()), (std::vector<CGFloat>{0.2, 0.4, 0.6, 0.8}));
    EXPECT_EQ(shadedBack->tag(), 7);

    auto* plainBack = rt::as<UIView>(objects->objectAtIndex(1));
    ASSERT_TRUE(plainBack);
    EXPECT_FALSE(plainBack->isHidden());
    EXPECT_EQ(plainBack->alpha(), 1);
    // clearColor comes back with two components, white 0 and alpha 0, so its grey colour space is
    // kept instead of being turned into four RGB components.
    EXPECT_EQ(componentsOf(plainBack->backgroundColor()), (std::vector<CGFloat>{0, 0})) << "a grey stays grey";
    EXPECT_EQ(plainBack->tag(), 0);

    auto* buttonBack = rt::as<UIButton>(objects->objectAtIndex(2));
    ASSERT_TRUE(buttonBack) << "the class it was archived as";
    EXPECT_EQ(buttonBack->frame(), CGRectMake(5, 6, 70, 30));
    EXPECT_EQ(buttonBack->tag(), 3);
    ASSERT_TRUE(buttonBack->titleLabel()) << "the button's own parts are made";
    // The title is set only after loading, and the button is then laid out in the window, to show
    // that the decoded button's label responds like one made in code.
    buttonBack->setTitleForState("Скачать", UIControlStateNormal);
    window->addSubview(buttonBack);
    buttonBack->layoutIfNeeded();
    EXPECT_EQ(buttonBack->titleLabel()->text(), "Скачать");
    EXPECT_FALSE(buttonBack->titleLabel()->isHidden());
}

// Each view class of the interface layer comes back from an interface file as its initialiser
// makes it (knobs, content views, labels, scroll gestures), and is laid out and drawn as the view
// it was archived from; the classes whose parts no archive can hold are refused.
TEST_F(UIViewCodingTest, EveryViewClassComesBackWhole) {
    // Cells get a fixed 300 by 50 frame and are returned as UIView references, so every case's
    // factory has the same type.
    auto cell = [](UITableViewCellStyle style, const char* identifier) {
        rt::Ref<UITableViewCell> c = UITableViewCell::cellWithStyle(style, identifier);
        c->setFrame(CGRectMake(0, 0, 300, 50));
        return rt::Ref<UIView>(c);
    };
    // Used for views whose factory or initialiser takes no frame, so that the frame is set
    // afterwards.
    auto framed = [](rt::Ref<UIView> view, CGRect frame) {
        view->setFrame(frame);
        return view;
    };
    const CGRect box = CGRectMake(10, 20, 200, 60);
    struct Case {
        const char* name;
        std::function<rt::Ref<UIView>()> make;
    } cases[] = {
        {"UIView", [&] { return UIView::make(box); }},
        {"UIControl", [&] { return rt::Ref<UIView>(UIView::make<UIControl>(box)); }},
        {"UIButton", [&] { return framed(UIButton::buttonWithType(UIButtonTypeCustom), box); }},
        {"UILabel", [&] { return rt::Ref<UIView>(UIView::make<UILabel>(box)); }},
        {"UIImageView", [&] { return rt::Ref<UIView>(UIView::make<UIImageView>(box)); }},
        {"UISwitch", [&] { return rt::Ref<UIView>(UIView::make<UISwitch>(box)); }},
        {"UISlider", [&] { return rt::Ref<UIView>(UIView::make<UISlider>(CGRectMake(10, 20, 200, 23))); }},
        {"UIProgressView", [&] { return rt::Ref<UIView>(UIView::make<UIProgressView>(box)); }},
        {"UIProgressView, bar",
         [&] {
             // The style is given at init; the decoded copy's style is compared against this one
             // in the loop below.
             rt::Ref<UIProgressView> bar = UIProgressView::alloc();
             bar->initWithProgressViewStyle(UIProgressViewStyleBar);
             return framed(bar, box);
         }},
        {"UIActivityIndicatorView, grey",
         [&] {
             // No frame is set here; the spinner keeps whatever size its style-based initialiser
             // gives it.
             rt::Ref<UIActivityIndicatorView> spinner = UIActivityIndicatorView::alloc();
             spinner->initWithActivityIndicatorStyle(UIActivityIndicatorViewStyleGray);
             return rt::Ref<UIView>(spinner);
         }},
        {"UIPageControl", [&] { return rt::Ref<UIView>(UIView::make<UIPageControl>(box)); }},
        {"UITextField", [&] { return rt::Ref<UIView>(UIView::make<UITextField>(box)); }},
        {"UITextView", [&] { return rt::Ref<UIView>(UIView::make<UITextView>(box)); }},
        {"UIScrollView", [&] { return rt::Ref<UIView>(UIView::make<UIScrollView>(box)); }},
        {"UITableView", [&] { return rt::Ref<UIView>(UIView::make<UITableView>(CGRectMake(0, 0, 320, 200))); }},
        {"UITableView, grouped",
         [&] {
             rt::Ref<UITableView> table = UITableView::alloc();
             table->initWithFrameStyle(CGRectMake(0, 0, 320, 200), UITableViewStyleGrouped);
             return rt::Ref<UIView>(table);
         }},
        {"UITableViewCell", [&] { return cell(UITableViewCellStyleDefault, ""); }},
        {"UITableViewCell, subtitle", [&] { return cell(UITableViewCellStyleSubtitle, "SongCell"); }},
        {"UITableViewCell, value 1", [&] { return cell(UITableViewCellStyleValue1, "Settings"); }},
        {"UITableViewCell, value 2", [&] { return cell(UITableViewCellStyleValue2, "Contact"); }},
        {"a cell's edit control",
         [&] {
             // The cell is put into editing and laid out before editControl() is read, so the case
             // archives that control on its own.
             rt::Ref<UIView> editing = cell(UITableViewCellStyleDefault, "");
             auto* c = static_cast<UITableViewCell*>(editing.get());
             c->setEditing(true);
             c->layoutIfNeeded();
             return rt::Ref<UIView>(c->editControl());
         }},
        {"UISearchBar", [&] { return rt::Ref<UIView>(UIView::make<UISearchBar>(CGRectMake(0, 0, 320, 44))); }},
        {"UINavigationBar", [&] { return rt::Ref<UIView>(UIView::make<UINavigationBar>(CGRectMake(0, 0, 320, 44))); }},
        {"UIToolbar", [&] { return rt::Ref<UIView>(UIView::make<UIToolbar>(CGRectMake(0, 0, 320, 44))); }},
        {"UIAlertView", [&] { return rt::Ref<UIView>(UIView::make<UIAlertView>(CGRectMake(20, 100, 280, 120))); }},
        {"UIActionSheet", [&] { return rt::Ref<UIView>(UIView::make<UIActionSheet>(CGRectMake(0, 200, 320, 280))); }},
        {"UIWindow", [&] { return rt::Ref<UIView>(UIView::make<UIWindow>(CGRectMake(0, 0, 320, 480))); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rt::Ref<UIView> original = c.make();
        ASSERT_TRUE(original);
        // readBackWhole does the round trip with the fixture's window; a null result skips the
        // style checks for that case.
        rt::Ref<UIView> copy = tn_test::readBackWhole(original.get(), window.get());
        if (!copy) continue;
        // The style a view was made with comes back, and so does what it makes.
        if (auto* cellCopy = rt::as<UITableViewCell>(copy.get())) {
            auto* cellOriginal = static_cast<UITableViewCell*>(original.get());
            EXPECT_EQ(cellCopy->style(), cellOriginal->style());
            EXPECT_EQ(cellCopy->reuseIdentifier(), cellOriginal->reuseIdentifier());
            // Only whether a detail label exists is compared, because the copy's label is a
            // different object from the original's.
            EXPECT_EQ(cellCopy->detailTextLabel() != nullptr, cellOriginal->detailTextLabel() != nullptr);
        } else if (auto* tableCopy = rt::as<UITableView>(copy.get())) {
            EXPECT_EQ(tableCopy->style(), static_cast<UITableView*>(original.get())->style());
        } else if (auto* barCopy = rt::as<UIProgressView>(copy.get())) {
            EXPECT_EQ(barCopy->progressViewStyle(), static_cast<UIProgressView*>(original.get())->progressViewStyle());
        } else if (auto* spinnerCopy = rt::as<UIActivityIndicatorView>(copy.get())) {
            // The expected value is the grey style this case's factory used, not one read back
            // from the original.
            EXPECT_EQ(spinnerCopy->activityIndicatorViewStyle(), UIActivityIndicatorViewStyleGray);
        }
    }

    // A switch read back works: its knob slides over when it is turned on.
    rt::Ref<NSArray> objects = tn_test::loadArchivedInterfaceFile({UIView::make<UISwitch>(CGRectMake(10, 10, 0, 0))});
    ASSERT_TRUE(objects);
    auto* toggle = rt::as<UISwitch>(objects->objectAtIndex(0));
    ASSERT_TRUE(toggle);
    window->addSubview(toggle);
    toggle->layoutIfNeeded();
    // The laid-out switch must have exactly one subview, its knob, before its position is read.
    ASSERT_EQ(toggle->subviews().size(), 1u);
    // The knob's x position while the switch is off; once it is turned on and laid out again, it
    // must be greater.
    const CGFloat offX = toggle->subviews().front()->frame().origin.x;
    toggle->setOn(true);
    toggle->layoutIfNeeded();
    EXPECT_GT(toggle->subviews().front()->frame().origin.x, offX);

    // Views whose parts are code or come from what is not archived are refused, and with them
    // the file.
    rt::Ref<UIBarButtonItem> item = UIBarButtonItem::alloc();
    // The item has no target or action; it only gives the navigation button something to show.
    item->initWithTitleStyleTargetAction("Готово", UIBarButtonItemStyleBordered, nullptr, nullptr);
    const std::pair<const char*, rt::Ref<UIView>> refused[] = {
        {"a drawn view", UIDrawnView::withDrawing(box, [](CGContext*, CGRect) {})},
        {"a bar's button", UINavigationButton::forItem(item.get(), 30)},
    };
    for (const auto& [what, view] : refused) {
        // Archiving these views succeeds; the refusal is expected only when they are read back.
        rt::Ref<NSData> data = NSKeyedArchiver::archivedDataWithRootObject(NSArray::with({view}).get());
        ASSERT_TRUE(data) << what;
        // Loading the data as an interface file returns null for the whole file, not a partial
        // array.
        EXPECT_FALSE(UINib::nibWithDataBundle(data.get(), nullptr)->instantiateWithOwnerOptions(nullptr, nullptr)) << what;
        rt::Ref<NSError> error;
        // Reading the same data directly, with no class given, also fails and reports the
        // corrupt-read code through the error out-parameter.
        EXPECT_FALSE(NSKeyedUnarchiver::unarchivedObjectOfClassFromDataError(nullptr, data.get(), &error)) << what;
        ASSERT_TRUE(error) << what;
        EXPECT_EQ(error->code(), NSCoderReadCorruptError) << what;
    }
}

TEST_F(UIViewCodingTest, AwakeFromNibComesOnceEveryObjectIsMade) {
    // The shared log keeps entries from earlier tests, so it is emptied before any view is made.
    AwakeRecorder::log().clear();
    rt::Ref<AwakeRecorder> first = UIView::make<AwakeRecorder>(CGRectMake(0, 0, 10, 10));
    first->setTag(1);
    rt::Ref<AwakeRecorder> second = UIView::make<AwakeRecorder>(CGRectMake(0, 0, 10, 10));
    second->setTag(2);
    EXPECT_TRUE(AwakeRecorder::log().empty()) << "views made in code do not awake";
    rt::Ref<NSArray> objects = tn_test::loadArchivedInterfaceFile({first, second});
    ASSERT_TRUE(objects);
    // Both views are made, in archive order, before either of them gets awakeFromNib.
    EXPECT_EQ(AwakeRecorder::log(), (std::vector<std::string>{"made 1", "made 2", "awake 1", "awake 2"}));
    // The second object is still an AwakeRecorder, so the subclass is kept on load.
    EXPECT_TRUE(rt::as<AwakeRecorder>(objects->objectAtIndex(1)));
}

TEST_F(UIViewCodingTest, DamagedCodedFormsAreRefused) {
    struct Case {
        const char* what;
        rt::Class* cls;
        std::function<void(NSCoder*)> write;
    } cases[] = {
        {"frame that is no rectangle", UIView::staticClass(),
         [](NSCoder* c) { c->encodeObjectForKey("{{1, 2}, {3}}"_ns, "UIFrame"_ns); }},
        {"frame with text after it", UIView::staticClass(),
         [](NSCoder* c) { c->encodeObjectForKey("{{1, 2}, {3, 4}} and more"_ns, "UIFrame"_ns); }},
        {"frame that is no number", UIView::staticClass(),
         [](NSCoder* c) { c->encodeObjectForKey("{{nan, 2}, {3, 4}}"_ns, "UIFrame"_ns); }},
        {"frame that is a number", UIView::staticClass(), [](NSCoder* c) { c->encodeIntegerForKey(5, "UIFrame"_ns); }},
        {"alpha that is text", UIView::staticClass(), [](NSCoder* c) { c->encodeObjectForKey("half"_ns, "UIAlpha"_ns); }},
        {"alpha that is no number", UIView::staticClass(), [](NSCoder* c) { c->encodeDoubleForKey(NAN, "UIAlpha"_ns); }},
        {"background that is no colour", UIView::staticClass(),
         [](NSCoder* c) { c->encodeObjectForKey("red"_ns, "UIBackgroundColor"_ns); }},
        {"tag that is text", UIButton::staticClass(), [](NSCoder* c) { c->encodeObjectForKey("7"_ns, "UITag"_ns); }},
        {"cell style past the styles", UITableViewCell::staticClass(),
         [](NSCoder* c) { c->encodeIntegerForKey(4, "UIStyle"_ns); }},
        {"reuse identifier that is a number", UITableViewCell::staticClass(),
         [](NSCoder* c) { c->encodeIntegerForKey(5, "UIReuseIdentifier"_ns); }},
        {"table style that is text", UITableView::staticClass(),
         [](NSCoder* c) { c->encodeObjectForKey("grouped"_ns, "UIStyle"_ns); }},
        {"indicator style below the styles", UIActivityIndicatorView::staticClass(),
         [](NSCoder* c) { c->encodeIntegerForKey(-1, "UIStyle"_ns); }},
        {"progress style past the styles", UIProgressView::staticClass(),
         [](NSCoder* c) { c->encodeIntegerForKey(2, "UIStyle"_ns); }},
        {"colour without blue", UIColor::staticClass(),
         [](NSCoder* c) {
             // Red, green and alpha are present but the blue key is missing, and the colour is
             // refused instead of treating blue as 0.
             c->encodeDoubleForKey(1, "UIRed"_ns);
             c->encodeDoubleForKey(1, "UIGreen"_ns);
             c->encodeDoubleForKey(1, "UIAlpha"_ns);
         }},
        {"grey that is infinite", UIColor::staticClass(),
         [](NSCoder* c) {
             // The key is present but its value is infinite, which is refused just like a missing
             // component.
             c->encodeDoubleForKey(INFINITY, "UIWhite"_ns);
             c->encodeDoubleForKey(1, "UIAlpha"_ns);
         }},
    };
    for (const Case& c : cases) {
        rt::Ref<NSError> error;
        // Each case writes only its own keys into a coded form and decodes it as the given class;
        // every case must give null plus a corrupt-read error.
        rt::Ref<NSObject> made = tn_test::decodeCodedFormAs(c.cls, c.write, &error);
        EXPECT_FALSE(made) << c.what;
        ASSERT_TRUE(error) << c.what;
        EXPECT_EQ(error->code(), NSCoderReadCorruptError) << c.what;
    }
    rt::Ref<NSError> error;
    // A control case: the same two keys with a finite white of 0.5 decode to a valid grey.
    auto grey = rt::as<UIColor>(tn_test::decodeCodedFormAs(
        UIColor::staticClass(),
        [](NSCoder* c) {
            c->encodeDoubleForKey(0.5, "UIWhite"_ns);
            c->encodeDoubleForKey(1, "UIAlpha"_ns);
        },
        &error));
    // If decoding fails here, the error's description explains why in the failure message.
    ASSERT_TRUE(grey) << error->description();
    EXPECT_EQ(componentsOf(grey.get()), (std::vector<CGFloat>{0.5, 1}));

    // A file holding a damaged view loads nothing.
    tn_test::DecodedAs asView(UIView::staticClass());
    rt::Ref<NSData> data = NSKeyedArchiver::archivedDataWithRootObject(NSArray::with({
        UIView::make(),
        tn_test::CodedForm::with([](NSCoder* c) { c->encodeObjectForKey("wide"_ns, "UIFrame"_ns); }),
    }).get());
    ASSERT_TRUE(data);
    EXPECT_FALSE(UINib::nibWithDataBundle(data.get(), nullptr)->instantiateWithOwnerOptions(nullptr, nullptr));
    // Bytes that are no archive at all also make instantiation return null.
    EXPECT_FALSE(UINib::nibWithDataBundle(NSData::dataWithBytes(std::string("not an archive")).get(), nullptr)
                     ->instantiateWithOwnerOptions(nullptr, nullptr));
}
