/*
 * Checks a text view through its delegate, its content size and a subclass, with edits raised on
 * the shared application. TextViewListener logs each delegate call in order, writing the offered
 * range as location,length and didChange with the text at that moment, so one log shows each offer
 * next to its result. RuledTextView overrides the font and content-size setters, which shows
 * whether the view's own work goes through them.
 */
#include "UIKitTesting.h"

#include "platform/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

class TextViewListener : public NSObject {
    TN_DECLARE_CLASS(TextViewListener, NSObject)
public:
    bool shouldBegin(UITextView*) {
        log.push_back("shouldBegin");
        return true;
    }
    void didBegin(UITextView*) { log.push_back("didBegin"); }
    bool shouldChange(UITextView*, NSRange range, NSString* text) {
        // An empty replacement leaves a trailing space after the range, as in "shouldChange 23,2
        // ".
        log.push_back("shouldChange " + std::to_string(range.location) + "," + std::to_string(range.length) + " " +
                      text->utf8());
        return allow;
    }
    void didChange(UITextView* v) { log.push_back("didChange " + v->text()); }
    void didEnd(UITextView*) { log.push_back("didEnd"); }
    Log log;
    bool allow = true;
};

// A text view that keeps something in step with its font and content size, as ruled lines do.
class RuledTextView : public UITextView {
    TN_DECLARE_CLASS(RuledTextView, UITextView)
public:
    void setFont(UIFont* font) override {
        UITextView::setFont(font);
        // A null font sets rowHeight to zero rather than reading a line height.
        rowHeight = font ? font->lineHeight() : 0;
    }
    void setContentSize(CGSize size) override {
        UITextView::setContentSize(size);
        ruledHeight = size.height + 200;
    }
    CGFloat rowHeight = 0, ruledHeight = 0;
};

}  // namespace

TN_DEFINE_CLASS(TextViewListener) {
    using namespace UITextViewDelegate;
    b.method<&TextViewListener::shouldBegin>(textViewShouldBeginEditing);
    b.method<&TextViewListener::didBegin>(textViewDidBeginEditing);
    b.method<&TextViewListener::shouldChange>(textViewShouldChangeTextInRangeReplacementText);
    b.method<&TextViewListener::didChange>(textViewDidChange);
    b.method<&TextViewListener::didEnd>(textViewDidEndEditing);
}
TN_DEFINE_CLASS(RuledTextView) {}

namespace {

using UITextViewTest = tn_test::WindowTest;

TEST_F(UITextViewTest, TypingOffersUTF16EditsAndLineBreaksGrowTheContent) {
    auto view = UIView::make<UITextView>(CGRectMake(0, 44, 312, 155));
    window->addSubview(view.get());
    auto listener = TextViewListener::alloc();
    view->setDelegate(listener.get());
    view->setText("iOS version: 6.1\n");
    // Layout runs first so before holds the content height of the preset text alone.
    window->layoutIfNeeded();
    CGFloat before = view->contentSize().height;

    ASSERT_TRUE(view->becomeFirstResponder());
    UIApplication* app = UIApplication::sharedApplication();
    app->raiseInsertText("Отзыв");
    // In a text view return is an edit, offered and applied as a line break.
    app->raiseReturnKey();
    app->raiseInsertText("👍");
    app->raiseDeleteBackward();
    EXPECT_EQ(view->text(), "iOS version: 6.1\nОтзыв\n");
    // The preset text is 17 UTF-16 units, so Отзыв is offered at 17, the line break at 17 + 5 =
    // 22, the emoji at 23, and deleting it removes the surrogate pair as {23, 2}.
    EXPECT_EQ(listener->log, (Log{"shouldBegin", "didBegin", "shouldChange 17,0 Отзыв", "didChange iOS version: 6.1\nОтзыв",
                                  "shouldChange 22,0 \n", "didChange iOS version: 6.1\nОтзыв\n", "shouldChange 23,0 👍",
                                  "didChange iOS version: 6.1\nОтзыв\n👍", "shouldChange 23,2 ",
                                  "didChange iOS version: 6.1\nОтзыв\n"}));
    window->layoutIfNeeded();
    EXPECT_GT(view->contentSize().height, before) << "a new line makes the content taller";

    listener->allow = false;
    app->raiseInsertText("x");
    EXPECT_EQ(view->text(), "iOS version: 6.1\nОтзыв\n");
    ASSERT_TRUE(view->resignFirstResponder());
    // didEnd is last; the refused x added a shouldChange entry but no didChange.
    EXPECT_EQ(listener->log.back(), "didEnd");
}

TEST_F(UITextViewTest, LyricsShownReadOnlyScrollAndTakeNoTyping) {
    auto view = UIView::make<UITextView>(CGRectMake(0, 0, 240, 240));
    window->addSubview(view.get());
    view->setEditable(false);
    std::string lyrics;
    for (int i = 0; i < 60; ++i) lyrics += "Строка песни " + std::to_string(i) + "\n";
    view->setText(lyrics);
    window->layoutIfNeeded();
    EXPECT_GT(view->contentSize().height, 240);
    // With editing off the view refuses first responder, whether asked directly or tapped, so
    // raised text finds nothing to edit and reports false.
    EXPECT_FALSE(view->becomeFirstResponder());
    window->raiseTap({100, 100});
    EXPECT_FALSE(view->isFirstResponder());
    EXPECT_FALSE(UIApplication::sharedApplication()->raiseInsertText("x"));
    view->setContentOffset({0, 300});
    // Scrolling to the top 240-point square brings the offset from 300 back to zero, at once since
    // no animation is asked for.
    view->scrollRectToVisibleAnimated(CGRectMake(0, 0, 240, 240), false);
    EXPECT_EQ(view->contentOffset(), CGPointZero) << "back at the top";
}

TEST_F(UITextViewTest, SubclassesFollowTheFontAndTheContentSize) {
    rt::Ref<RuledTextView> view = UIView::make<RuledTextView>(CGRectMake(0, 0, 312, 155));
    window->addSubview(view.get());
    view->setFont(UIFont::systemFontOfSize(15).get());
    EXPECT_EQ(view->rowHeight, UIFont::systemFontOfSize(15)->lineHeight());
    view->setText("one\ntwo\nthree");
    window->layoutIfNeeded();
    // Layout sets the content size through the overridden setter, so ruledHeight follows the final
    // height plus 200.
    EXPECT_EQ(view->ruledHeight, view->contentSize().height + 200);
}

}  // namespace
