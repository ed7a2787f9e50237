// Shared pieces of the interface tests: a visible key window of the screen's size that goes away
// with the test, solid images, the drawing tests' pixel probes, a target that writes down the
// control actions it receives, and interface files made of archived objects and views read back
// from them.
#pragma once

#include "platform/foundation/NSData.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSKeyedUnarchiver.h"
#include "platform/foundation/NSNotification.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/graphics/GraphicsTesting.h"
#include "platform/uikit/UIKit.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tn_test {

// A fresh key window covering the screen, white, shown for the life of the fixture.
class WindowTest : public testing::Test {
protected:
    void SetUp() override {
        window = UIView::make<UIWindow>(UIScreen::mainScreen()->bounds());
        window->setBackgroundColor(UIColor::whiteColor());
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        window->setRootViewController(nullptr);
        window->setHidden(true);
        window = nullptr;
    }

    rt::Ref<UIWindow> window;
};

// The notifications of one name posted while the object lives, in order; with `order`, their
// names also go into a list shared by several logs.
class NotificationLog {
public:
    explicit NotificationLog(NSString* name, std::vector<std::string>* order = nullptr) {
        observer_ = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
            name, nullptr, nullptr, [this, order](NSNotification* n) {
                seen_.emplace_back(n);
                if (order) order->push_back(n->name()->utf8());
            });
    }
    ~NotificationLog() { NSNotificationCenter::defaultCenter()->removeObserver(observer_.get()); }
    NotificationLog(const NotificationLog&) = delete;
    NotificationLog& operator=(const NotificationLog&) = delete;

    size_t size() const { return seen_.size(); }
    NSNotification* at(size_t i) const { return seen_.at(i).get(); }

private:
    rt::Ref<NSObject> observer_;
    std::vector<rt::Ref<NSNotification>> seen_;
};

// An image of one colour, `width` × `height` points at scale 1.
inline rt::Ref<UIImage> solidImage(CGFloat width, CGFloat height, UIColor* color) {
    UIGraphicsBeginImageContextWithOptions({width, height}, false, 1);
    color->setFill();
    UIRectFill(CGRectMake(0, 0, width, height));
    rt::Ref<UIImage> image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

// The top-level objects of an interface file that holds the objects: archived with the keyed
// archiver and loaded as the platform loads a file (each object made by its class's
// initWithCoder:, then awakeFromNib). Nil when they cannot be archived or the file is refused.
inline rt::Ref<NSArray> loadArchivedInterfaceFile(std::initializer_list<rt::Obj> objects) {
    rt::Ref<NSData> data = NSKeyedArchiver::archivedDataWithRootObject(NSArray::with(objects).get());
    if (!data) return nullptr;
    return UINib::nibWithDataBundle(data.get(), nullptr)->instantiateWithOwnerOptions(nullptr, nullptr);
}

// What a view's making gave it and its subviews, not where layout puts them: classes, looks
// (hidden, opaque, alpha, background, content mode, clipping), resizing masks, touch handling
// and gesture recognizers, the tree's shape.
inline std::string viewMakeup(UIView* view) {
    std::ostringstream out;
    out << view->getClass()->name() << (view->isHidden() ? " hidden" : "") << (view->isOpaque() ? " opaque" : "")
        << (view->clipsToBounds() ? " clips" : "") << (view->isUserInteractionEnabled() ? " touchable" : "")
        << " alpha " << view->alpha() << " mode " << view->contentMode() << " mask " << view->autoresizingMask()
        << " gestures " << view->gestureRecognizers().size();
    if (UIColor* background = view->backgroundColor()) {
        out << " background";
        for (CGFloat c : background->CGColor()->components()) out << ' ' << c;
    }
    out << " [";
    for (const rt::Ref<UIView>& subview : view->subviews()) out << viewMakeup(subview.get()) << "; ";
    out << ']';
    return out.str();
}

// The view archived alone in an interface file and read back: the copy must be of the view's class
// with the view's makeup and frame, and then is laid out and drawn in `host` (a window on its
// own), to the original's picture unless `samePicture` is false (a web page paints in its own
// time). Answers the copy, or nil once a failure is recorded.
inline rt::Ref<UIView> readBackWhole(UIView* original, UIView* host, bool samePicture = true) {
    rt::Ref<NSArray> objects = loadArchivedInterfaceFile({original});
    if (!objects || objects->count() != 1) {
        ADD_FAILURE() << "the interface file was refused";
        return nullptr;
    }
    rt::Ref<UIView> copy(rt::as<UIView>(objects->objectAtIndex(0)));
    if (!copy || copy->getClass() != original->getClass()) {
        ADD_FAILURE() << "not of the archived class";
        return nullptr;
    }
    EXPECT_EQ(copy->frame(), original->frame());
    // A view without its parts is not laid out: that would crash.
    if (viewMakeup(copy.get()) != viewMakeup(original)) {
        ADD_FAILURE() << "made up otherwise:\n  " << viewMakeup(copy.get()) << "\nnot\n  " << viewMakeup(original);
        return nullptr;
    }
    auto picture = [host](UIView* view) {
        const bool window = rt::as<UIWindow>(view) != nullptr;
        if (!window) {
            view->setHidden(false);
            host->addSubview(view);
        }
        view->layoutIfNeeded();
        std::vector<uint8_t> png = view->snapshotPNG();
        if (!window) view->removeFromSuperview();
        return png;
    };
    std::vector<uint8_t> drawn = picture(copy.get());
    EXPECT_FALSE(drawn.empty());
    if (samePicture) EXPECT_TRUE(drawn == picture(original)) << "drawn otherwise";
    return copy;
}

// Classes whose views are made in code only: a view's archive read back as a view of each is
// refused with a read error.
inline void expectRefusedByArchives(std::initializer_list<rt::Class*> classes) {
    rt::Ref<NSData> data = NSKeyedArchiver::archivedDataWithRootObject(UIView::make(CGRectMake(0, 0, 100, 40)).get());
    ASSERT_TRUE(data);
    for (rt::Class* cls : classes) {
        NSKeyedUnarchiver::setClassForClassName(cls, NSString::with("UIView").get());
        rt::Ref<NSError> error;
        rt::Ref<NSObject> made = NSKeyedUnarchiver::unarchivedObjectOfClassFromDataError(nullptr, data.get(), &error);
        NSKeyedUnarchiver::setClassForClassName(nullptr, NSString::with("UIView").get());
        EXPECT_FALSE(made) << cls->name();
        EXPECT_TRUE(error && error->code() == NSCoderReadCorruptError) << cls->name();
    }
}

// The pixel of a snapshot at a point (scale 1).
inline RGBA pixelAt(UIImage* image, CGFloat x, CGFloat y) {
    return pixel(image->CGImage(), static_cast<size_t>(x), static_cast<size_t>(y));
}

// A target that writes down every control action it receives, by the name of its selector:
// "touchDown:", "dragInside:", "dragOutside:", "dragEnter:", "dragExit:", "upInside:",
// "upOutside:", "cancel:", "valueChanged:", and "action:withEvent:" (which also keeps the event).
class ActionLog : public NSObject {
    TN_DECLARE_CLASS(ActionLog, NSObject)
public:
    static const rt::Sel<void(NSObject*)> touchDown, dragInside, dragOutside, dragEnter, dragExit, upInside,
        upOutside, cancel, valueChanged;
    static const rt::Sel<void(NSObject*, UIEvent*)> actionWithEvent;
    // Registers every selector above for its own event.
    void watch(UIControl* control);

    void record(const char* name, NSObject* sender);
    template <size_t I>
    void on(NSObject* sender) { record(nameOf(I), sender); }
    void onWithEvent(NSObject* sender, UIEvent* event);
    static const char* nameOf(size_t index);
    std::vector<std::string> names;
    rt::Weak<NSObject> lastSender;
    rt::Ref<UIEvent> lastEvent;
    // Read when each action arrives: whether the sender (a control) was highlighted.
    std::vector<bool> highlightedAtAction;
};

}  // namespace tn_test
