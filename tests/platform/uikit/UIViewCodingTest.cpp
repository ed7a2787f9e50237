#include "UIKitTesting.h"

#include "platform/foundation/ArchiveTesting.h"
#include "platform/foundation/NSError.h"
#include "platform/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Writes down when it is made from an archive and when it awakes, in one log for all of them.
class AwakeRecorder : public UIView {
    TN_DECLARE_CLASS(AwakeRecorder, UIView)
public:
    AwakeRecorder* initWithCoder(NSCoder* coder) override {
        if (!UIView::initWithCoder(coder)) return nullptr;
        log().push_back("made " + std::to_string(tag()));
        return this;
    }
    void awakeFromNib() override { log().push_back("awake " + std::to_string(tag())); }
    static std::vector<std::string>& log() {
        static std::vector<std::string> entries;
        return entries;
    }
};

std::vector<CGFloat> componentsOf(UIColor* color) { return color->CGColor()->components(); }

class UIViewCodingTest : public tn_test::WindowTest {};

}  // namespace

TN_DEFINE_CLASS(AwakeRecorder) {}

TEST_F(UIViewCodingTest, ViewsComeBackFromAnInterfaceFile) {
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

    rt::Ref<NSArray> objects = tn_test::loadArchivedInterfaceFile({shaded, plain, button});
    ASSERT_TRUE(objects);
    ASSERT_EQ(objects->count(), 3u);
    auto* shadedBack = rt::as<UIView>(objects->objectAtIndex(0));
    ASSERT_TRUE(shadedBack);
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
    EXPECT_EQ(componentsOf(plainBack->backgroundColor()), (std::vector<CGFloat>{0, 0})) << "a grey stays grey";
    EXPECT_EQ(plainBack->tag(), 0);

    auto* buttonBack = rt::as<UIButton>(objects->objectAtIndex(2));
    ASSERT_TRUE(buttonBack) << "the class it was archived as";
    EXPECT_EQ(buttonBack->frame(), CGRectMake(5, 6, 70, 30));
    EXPECT_EQ(buttonBack->tag(), 3);
    ASSERT_TRUE(buttonBack->titleLabel()) << "the button's own parts are made";
    buttonBack->setTitleForState("Скачать", UIControlStateNormal);
    window->addSubview(buttonBack);
    buttonBack->layoutIfNeeded();
    EXPECT_EQ(buttonBack->titleLabel()->text(), "Скачать");
    EXPECT_FALSE(buttonBack->titleLabel()->isHidden());
}

TEST_F(UIViewCodingTest, AwakeFromNibComesOnceEveryObjectIsMade) {
    AwakeRecorder::log().clear();
    rt::Ref<AwakeRecorder> first = UIView::make<AwakeRecorder>(CGRectMake(0, 0, 10, 10));
    first->setTag(1);
    rt::Ref<AwakeRecorder> second = UIView::make<AwakeRecorder>(CGRectMake(0, 0, 10, 10));
    second->setTag(2);
    EXPECT_TRUE(AwakeRecorder::log().empty()) << "views made in code do not awake";
    rt::Ref<NSArray> objects = tn_test::loadArchivedInterfaceFile({first, second});
    ASSERT_TRUE(objects);
    EXPECT_EQ(AwakeRecorder::log(), (std::vector<std::string>{"made 1", "made 2", "awake 1", "awake 2"}));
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
        {"colour without blue", UIColor::staticClass(),
         [](NSCoder* c) {
             c->encodeDoubleForKey(1, "UIRed"_ns);
             c->encodeDoubleForKey(1, "UIGreen"_ns);
             c->encodeDoubleForKey(1, "UIAlpha"_ns);
         }},
        {"grey that is infinite", UIColor::staticClass(),
         [](NSCoder* c) {
             c->encodeDoubleForKey(INFINITY, "UIWhite"_ns);
             c->encodeDoubleForKey(1, "UIAlpha"_ns);
         }},
    };
    for (const Case& c : cases) {
        rt::Ref<NSError> error;
        rt::Ref<NSObject> made = tn_test::decodeCodedFormAs(c.cls, c.write, &error);
        EXPECT_FALSE(made) << c.what;
        ASSERT_TRUE(error) << c.what;
        EXPECT_EQ(error->code(), NSCoderReadCorruptError) << c.what;
    }
    rt::Ref<NSError> error;
    auto grey = rt::as<UIColor>(tn_test::decodeCodedFormAs(
        UIColor::staticClass(),
        [](NSCoder* c) {
            c->encodeDoubleForKey(0.5, "UIWhite"_ns);
            c->encodeDoubleForKey(1, "UIAlpha"_ns);
        },
        &error));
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
    EXPECT_FALSE(UINib::nibWithDataBundle(NSData::dataWithBytes(std::string("not an archive")).get(), nullptr)
                     ->instantiateWithOwnerOptions(nullptr, nullptr));
}
