/*
 * Tests interface files registered by name with a builder function. Loading such a file from the
 * bundle answers its top-level objects in order, and each load makes them anew. A controller made
 * with the file's name gets the built view and outlets from that same builder. An unregistered
 * name finds nothing, and a controller made with one falls back to a plain view.
 */
#include "UIKitTesting.h"

#include "platform/foundation/NSBundle.h"
#include "platform/runtime/Runtime.h"

#include <gtest/gtest.h>

namespace {

// A controller with the outlets a registered file connects.
class NibOwnerController : public UIViewController {
    TN_DECLARE_CLASS(NibOwnerController, UIViewController)
public:
    // Weak, so the controller does not own the label; the root view's tree keeps it alive, and the
    // test reaches it through lock().
    rt::Weak<UILabel> titleLabel;
    // Counts the builds that wired this controller as owner; the test expects exactly one even
    // after view() is read twice.
    int loads = 0;
};

}  // namespace

TN_DEFINE_CLASS(NibOwnerController) {}

namespace {

// A two-object file: a view holding a label (tag 7), and a loose button. The owner, when it is a
// NibOwnerController, gets the view as its `view` and the label as its `titleLabel`.
std::vector<rt::Ref<NSObject>> buildTwoObjects(NSObject* owner) {
    // Frames come from the screen height at build time. After setMainScreenHeight(568), the root
    // is 568 tall and the label sits at y 528.
    const CGFloat height = UIScreen::mainScreen()->bounds().size.height;
    rt::Ref<UIView> root = UIView::make(CGRectMake(0, 0, 320, height));
    rt::Ref<UILabel> label = UIView::make<UILabel>(CGRectMake(10, height - 40, 300, 30));
    label->setTag(7);
    root->addSubview(label.get());
    rt::Ref<UIButton> loose = UIButton::buttonWithType(UIButtonTypeCustom);
    // Owners that are not NibOwnerController, including the null owner of the plain loads, get the
    // objects without any outlets set.
    if (auto* controller = dynamic_cast<NibOwnerController*>(owner)) {
        controller->titleLabel = label.get();
        controller->setView(root.get());
        ++controller->loads;
    }
    return {root, loose};
}

// A namespace-scope object, so the name is registered during static initialization, before any
// test asks for it.
const UINib::Registration kTwoObjects("NibTestTwoObjects", &buildTwoObjects);

class UINibTest : public tn_test::WindowTest {};

}  // namespace

TEST_F(UINibTest, RegisteredFileAnswersFreshTopLevelObjectsInOrder) {
    ASSERT_TRUE(UINib::isNibRegistered("NibTestTwoObjects"));
    rt::Ref<NSArray> first = UINibLoadingAdditions::loadNibNamedOwnerOptions(NSBundle::mainBundle(),
                                                                              "NibTestTwoObjects", nullptr, nullptr);
    rt::Ref<NSArray> second = UINibLoadingAdditions::loadNibNamedOwnerOptions(NSBundle::mainBundle(),
                                                                               "NibTestTwoObjects", nullptr, nullptr);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->count(), 2u);
    EXPECT_TRUE(first->objectAtIndex(0)->isKindOfClass(UIView::staticClass()));
    EXPECT_TRUE(first->objectAtIndex(1)->isKindOfClass(UIButton::staticClass()));
    // Distinct first objects show that the builder runs again for each load rather than handing
    // back cached objects.
    EXPECT_NE(first->objectAtIndex(0), second->objectAtIndex(0));
}

TEST_F(UINibTest, UnknownNameFindsNothing) {
    EXPECT_FALSE(UINib::isNibRegistered("NoSuchInterfaceFile"));
    EXPECT_FALSE(UINib::nibWithNameBundle("NoSuchInterfaceFile", nullptr));
    EXPECT_FALSE(UINibLoadingAdditions::loadNibNamedOwnerOptions(NSBundle::mainBundle(), "NoSuchInterfaceFile",
                                                                 nullptr, nullptr));
}

TEST_F(UINibTest, ControllerMadeWithTheFileNameLoadsItsViewAndOutlets) {
    struct Case {
        CGFloat screenHeight;
    };
    // Two screen heights show that the view is built when the controller loads it, under the
    // current screen, and not earlier.
    for (Case c : {Case{480}, Case{568}}) {
        UIScreen::setMainScreenHeight(c.screenHeight);
        rt::Ref<NibOwnerController> controller = NibOwnerController::alloc();
        controller->initWithNibNameBundle("NibTestTwoObjects", nullptr);
        UIView* view = controller->view();
        ASSERT_TRUE(view);
        EXPECT_EQ(view->bounds().size.height, c.screenHeight);
        rt::Ref<UILabel> label = controller->titleLabel.lock();
        ASSERT_TRUE(label);
        EXPECT_EQ(label.get(), view->viewWithTag(7));
        EXPECT_EQ(label->frame().origin.y, c.screenHeight - 40);
        // A second read of view() must not run the builder again, so loads stays 1.
        controller->view();
        EXPECT_EQ(controller->loads, 1);
    }
    // Restores the default height so later tests see the usual screen.
    UIScreen::setMainScreenHeight(480);
}

TEST_F(UINibTest, ControllerWithAnUnregisteredNameGetsThePlainView) {
    rt::Ref<UIViewController> controller = UIViewController::alloc();
    controller->initWithNibNameBundle("NoSuchInterfaceFile", nullptr);
    ASSERT_TRUE(controller->view());
    // Without a file, the controller's plain view takes the application frame.
    EXPECT_TRUE(CGRectEqualToRect(controller->view()->frame(), UIScreen::mainScreen()->applicationFrame()));
}
