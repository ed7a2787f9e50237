/*
 * Exercises a text field in the test window through key, clear and tap events raised on the shared
 * application and window. The field is watched from three sides: a delegate that logs each
 * question and answers from flags, a target for its control events, and notification logs.
 * TN_DEFINE_CLASS registers FieldListener and EditingLog with the runtime, binding each member
 * function to a selector, so the field reaches them only through those selectors. Most tests make
 * fields through the fixture's field(), which puts them in the window; the rendering tests build
 * loose fields and compare PNG snapshots.
 */
#include "UIKitTesting.h"

#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSValue.h"
#include "platform/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// A field delegate that records what it is asked, in order, and answers as told.
class FieldListener : public NSObject {
    TN_DECLARE_CLASS(FieldListener, NSObject)
public:
    bool shouldBegin(UITextField*) {
        log.push_back("shouldBegin");
        return allowBegin;
    }
    void didBegin(UITextField*) { log.push_back("didBegin"); }
    bool shouldEnd(UITextField*) {
        log.push_back("shouldEnd");
        return true;
    }
    void didEnd(UITextField*) { log.push_back("didEnd"); }
    // Records the range and replacement before deciding, so a refused edit still shows up in
    // changes; applyItself is checked first and overrides allowChange.
    bool shouldChange(UITextField* field, NSRange range, NSString* replacement) {
        changes.push_back({range, replacement->utf8()});
        log.push_back("shouldChange");
        if (applyItself) {
            // The sign-in screen's way: the delegate makes the edit and refuses the field's own.
            field->setText(field->textString()->stringByReplacingCharactersInRange(range, replacement)->utf8());
            return false;
        }
        return allowChange;
    }
    bool shouldClear(UITextField*) {
        log.push_back("shouldClear");
        return allowClear;
    }
    bool shouldReturn(UITextField*) {
        log.push_back("shouldReturn");
        return true;
    }

    struct Change {
        NSRange range;
        std::string replacement;
    };
    std::vector<Change> changes;
    Log log;
    bool allowBegin = true, allowChange = true, allowClear = true, applyItself = false;
};

// The target of a field's editing events.
class EditingLog : public NSObject {
    TN_DECLARE_CLASS(EditingLog, NSObject)
public:
    void began(NSObject*) { log.push_back("began"); }
    void changed(NSObject*) { log.push_back("changed"); }
    void ended(NSObject*) { log.push_back("ended"); }
    void exited(NSObject*) { log.push_back("exited"); }
    Log log;
};

// Shared by EditingLog's class definition and the tests that add it as a target, so both name the
// same methods.
const rt::Sel<void(NSObject*)> beganSel("began:"), changedSel("changed:"), endedSel("ended:"), exitedSel("exited:");

}  // namespace

TN_DEFINE_CLASS(EditingLog) {
    b.method<&EditingLog::began>(beganSel);
    b.method<&EditingLog::changed>(changedSel);
    b.method<&EditingLog::ended>(endedSel);
    b.method<&EditingLog::exited>(exitedSel);
}

TN_DEFINE_CLASS(FieldListener) {
    using namespace UITextFieldDelegate;
    b.adopt(UITextFieldDelegate::protocol());
    b.method<&FieldListener::shouldBegin>(textFieldShouldBeginEditing);
    b.method<&FieldListener::didBegin>(textFieldDidBeginEditing);
    b.method<&FieldListener::shouldEnd>(textFieldShouldEndEditing);
    b.method<&FieldListener::didEnd>(textFieldDidEndEditing);
    b.method<&FieldListener::shouldChange>(textFieldShouldChangeCharactersInRangeReplacementString);
    b.method<&FieldListener::shouldClear>(textFieldShouldClear);
    b.method<&FieldListener::shouldReturn>(textFieldShouldReturn);
}

namespace {

class UITextFieldTest : public tn_test::WindowTest {
protected:
    // Makes a field with the given frame, 200 by 31 at (20, 40) by default, and adds it to the
    // window so taps and first-responder changes reach it.
    rt::Ref<UITextField> field(CGRect frame = CGRectMake(20, 40, 200, 31)) {
        rt::Ref<UITextField> f = UIView::make<UITextField>(frame);
        window->addSubview(f.get());
        return f;
    }
    UIApplication* app() { return UIApplication::sharedApplication(); }
};

TEST_F(UITextFieldTest, TheDelegateIsOfferedEachEditInUTF16Units) {
    auto f = field();
    auto listener = FieldListener::alloc();
    f->setDelegate(listener.get());
    // Raised text reaches the field only once it edits; ASSERT stops the test rather than checking
    // edits that never arrived.
    ASSERT_TRUE(f->becomeFirstResponder());

    struct Step {
        const char* what;
        std::function<bool()> act;
        NSRange range;
        std::string replacement;
        std::string textAfter;
    };
    // Ranges count UTF-16 units: П, р and и are one each and 😀 is a surrogate pair, so after При
    // the emoji is offered at {3, 0}, the next letter at 3 + 2 = 5, and deleting the emoji removes
    // {3, 2} in one step.
    const Step steps[] = {
        {"a Cyrillic letter is one unit", [&] { return app()->raiseInsertText("П"); }, {0, 0}, "П", "П"},
        {"typed after it", [&] { return app()->raiseInsertText("ри"); }, {1, 0}, "ри", "При"},
        {"an emoji is two units", [&] { return app()->raiseInsertText("😀"); }, {3, 0}, "😀", "При😀"},
        {"after the emoji", [&] { return app()->raiseInsertText("в"); }, {5, 0}, "в", "При😀в"},
        {"delete takes one letter", [&] { return app()->raiseDeleteBackward(); }, {5, 1}, "", "При😀"},
        {"delete takes the pair whole", [&] { return app()->raiseDeleteBackward(); }, {3, 2}, "", "При"},
    };
    for (const Step& s : steps) {
        size_t before = listener->changes.size();
        EXPECT_TRUE(s.act()) << s.what;
        // Exactly one offer per step; otherwise the checks below would compare the range of the
        // wrong change.
        ASSERT_EQ(listener->changes.size(), before + 1) << s.what;
        EXPECT_EQ(listener->changes.back().range, s.range) << s.what;
        EXPECT_EQ(listener->changes.back().replacement, s.replacement) << s.what;
        EXPECT_EQ(f->text(), s.textAfter) << s.what;
    }

    // Refused edits leave the text; a delegate that edits itself gets its text.
    listener->allowChange = false;
    app()->raiseInsertText("x");
    EXPECT_EQ(f->text(), "При");
    listener->applyItself = true;
    // With applyItself on, the delegate rewrites the text itself: ! makes При!, delete backward is
    // offered {3, 1} and gives back При, and ? makes При?.
    app()->raiseInsertText("!");
    app()->raiseDeleteBackward();
    app()->raiseInsertText("?");
    EXPECT_EQ(f->text(), "При?");
}

TEST_F(UITextFieldTest, ReturnAsksTheDelegateAndChangesNothing) {
    auto f = field();
    f->setText("почта@example.com");
    auto listener = FieldListener::alloc();
    f->setDelegate(listener.get());
    // raiseReturnKey reports whether anything handled the key; with no field editing yet, nothing
    // does.
    EXPECT_FALSE(app()->raiseReturnKey()) << "nothing takes keys before the field edits";
    ASSERT_TRUE(f->becomeFirstResponder());
    listener->log.clear();
    EXPECT_TRUE(app()->raiseReturnKey());
    EXPECT_EQ(listener->log, Log{"shouldReturn"});
    EXPECT_TRUE(listener->changes.empty()) << "return is no edit";
    EXPECT_EQ(f->text(), "почта@example.com");
    EXPECT_TRUE(f->isFirstResponder());
}

TEST_F(UITextFieldTest, ClearAsksTheDelegateFromTheKeyPathAndTheButton) {
    auto f = field();
    auto listener = FieldListener::alloc();
    f->setDelegate(listener.get());
    f->setClearButtonMode(UITextFieldViewModeWhileEditing);
    f->setText("секрет");
    EXPECT_FALSE(f->isClearButtonShown()) << "only while editing";
    ASSERT_TRUE(f->becomeFirstResponder());
    EXPECT_TRUE(f->isClearButtonShown());

    // Started after editing begins, so only notifications from the clears below are counted.
    tn_test::NotificationLog changed(UITextFieldTextDidChangeNotification);
    listener->allowClear = false;
    // The refused clear still counts as handled, but it keeps the text and, as the count of 1
    // below shows, posts no change notification.
    EXPECT_TRUE(app()->raiseClearButton());
    EXPECT_EQ(f->text(), "секрет");
    listener->allowClear = true;
    CGRect button = f->clearButtonRectForBounds(f->bounds());
    // Taps the middle of the clear button, converted from the field's bounds into window points,
    // to take the button path rather than the key path.
    window->raiseTap(f->convertPointToView({CGRectGetMidX(button), CGRectGetMidY(button)}, window.get()));
    EXPECT_EQ(f->text(), "");
    EXPECT_EQ(changed.size(), 1u);
    EXPECT_FALSE(f->isClearButtonShown()) << "never over an empty text";
    EXPECT_TRUE(listener->changes.empty()) << "clearing is not offered as an edit";
}

TEST_F(UITextFieldTest, EditingBeginsAndEndsWithTheKeyboard) {
    auto email = field(CGRectMake(20, 40, 200, 31));
    auto password = field(CGRectMake(20, 80, 200, 31));
    auto listener = FieldListener::alloc();
    email->setDelegate(listener.get());
    std::vector<std::string> order;
    // All four keyboard logs append to the one order vector, so the final check sees their
    // sequence across the whole test.
    tn_test::NotificationLog willShow(UIKeyboardWillShowNotification, &order);
    tn_test::NotificationLog didShow(UIKeyboardDidShowNotification, &order);
    tn_test::NotificationLog willHide(UIKeyboardWillHideNotification, &order);
    tn_test::NotificationLog didHide(UIKeyboardDidHideNotification, &order);

    listener->allowBegin = false;
    EXPECT_FALSE(email->becomeFirstResponder());
    EXPECT_EQ(listener->log, Log{"shouldBegin"});
    EXPECT_EQ(willShow.size(), 0u);

    listener->allowBegin = true;
    listener->log.clear();
    // (100, 55) lies inside the email field, whose frame spans y 40 to 71.
    window->raiseTap({100, 55});
    EXPECT_TRUE(email->isEditing()) << "a tap begins editing";
    EXPECT_EQ(listener->log, (Log{"shouldBegin", "didBegin"}));
    ASSERT_EQ(didShow.size(), 1u);
    CGRect end = static_cast<NSValue*>(didShow.at(0)->userInfo()->objectForKey(UIKeyboardFrameEndUserInfoKey))->CGRectValue();
    CGRect screen = UIScreen::mainScreen()->bounds();
    // The keyboard ends as a strip 216 points high along the bottom of the screen, as wide as the
    // screen.
    EXPECT_EQ(end, CGRectMake(0, screen.size.height - 216, screen.size.width, 216));

    // Moving to the next field keeps the keyboard up.
    ASSERT_TRUE(password->becomeFirstResponder());
    EXPECT_EQ(listener->log, (Log{"shouldBegin", "didBegin", "shouldEnd", "didEnd"}));
    EXPECT_FALSE(email->isEditing());
    EXPECT_EQ(willHide.size(), 0u);

    // The sign-in screen's dismissKeyboard: a field of no size takes over and lets go at once.
    auto scratch = UIView::make<UITextField>(CGRectZero);
    window->addSubview(scratch.get());
    ASSERT_TRUE(scratch->becomeFirstResponder());
    ASSERT_TRUE(scratch->resignFirstResponder());
    scratch->removeFromSuperview();
    // One show pair and one hide pair over the whole test: the refused begin showed nothing,
    // moving to password kept the keyboard up, and the scratch field's resign hid it.
    EXPECT_EQ(order, (std::vector<std::string>{UIKeyboardWillShowNotification.get()->utf8(),
                                               UIKeyboardDidShowNotification.get()->utf8(),
                                               UIKeyboardWillHideNotification.get()->utf8(),
                                               UIKeyboardDidHideNotification.get()->utf8()}));
    // Scratch took first responder from password before resigning, so password no longer edits
    // either.
    EXPECT_FALSE(password->isFirstResponder());
}

TEST_F(UITextFieldTest, AsAControlItSendsTheEditingEvents) {
    auto f = field();
    auto target = EditingLog::alloc();
    f->addTargetActionForControlEvents(target.get(), beganSel, UIControlEventEditingDidBegin);
    f->addTargetActionForControlEvents(target.get(), changedSel, UIControlEventEditingChanged);
    f->addTargetActionForControlEvents(target.get(), endedSel, UIControlEventEditingDidEnd);
    ASSERT_TRUE(f->becomeFirstResponder());
    app()->raiseInsertText("a");
    app()->raiseDeleteBackward();
    app()->raiseReturnKey();
    EXPECT_TRUE(f->isFirstResponder()) << "nobody listens for return: the field keeps editing";
    f->addTargetActionForControlEvents(target.get(), exitedSel, UIControlEventEditingDidEndOnExit);
    app()->raiseReturnKey();
    EXPECT_FALSE(f->isFirstResponder()) << "with a listener, return ends the editing";
    // exited precedes ended: on return the field first sends DidEndOnExit, then ends editing and
    // sends DidEnd; insert and delete gave one changed each.
    EXPECT_EQ(target->log, (Log{"began", "changed", "changed", "exited", "ended"}));

    f->setEnabled(false);
    EXPECT_FALSE(f->becomeFirstResponder());
    // raiseTap returns the view that took the touch, here the window rather than the field.
    EXPECT_EQ(window->raiseTap({100, 55}), window.get()) << "a disabled field takes no touch";
}

TEST_F(UITextFieldTest, SecureEntryDrawsOneBulletPerCharacter) {
    auto font = UIFont::systemFontOfSize(17);
    // Builds a field outside any window with one fixed font and a white background, so snapshots
    // differ only by text and the secure setting.
    auto shownAs = [&](const std::string& text, bool secure) {
        auto f = UIView::make<UITextField>(CGRectMake(0, 0, 200, 31));
        f->setBackgroundColor(UIColor::whiteColor());
        f->setFont(font.get());
        f->setSecureTextEntry(secure);
        f->setText(text);
        return f;
    };
    auto secret = shownAs("пар😀ль", true);
    // Bullets count characters rather than UTF-16 units: пар😀ль is 7 units but 6 characters, with
    // the emoji's pair drawn as one bullet.
    EXPECT_EQ(secret->displayedText(), "••••••") << "the emoji is one bullet";
    EXPECT_EQ(secret->text(), "пар😀ль") << "the text itself is kept";
    std::vector<uint8_t> secureImage = secret->snapshotPNG();
    EXPECT_EQ(secureImage, shownAs("••••••", false)->snapshotPNG()) << "drawn as the bullets would be";
    EXPECT_NE(secureImage, shownAs("пар😀ль", false)->snapshotPNG()) << "and not as the text";
    secret->writeSnapshotPNG(tn_test::outputDirectory() + "/text-field-secure.png");
}

TEST_F(UITextFieldTest, APlaceholderShowsOnlyWhileEmpty) {
    auto f = UIView::make<UITextField>(CGRectMake(0, 0, 200, 31));
    f->setBackgroundColor(UIColor::whiteColor());
    f->setBorderStyle(UITextBorderStyleRoundedRect);
    auto empty = f->snapshotPNG();
    f->setPlaceholder("E-mail");
    auto withPlaceholder = f->snapshotPNG();
    EXPECT_NE(empty, withPlaceholder);
    // Using the placeholder's own words leaves colour as the only thing that can make these two
    // snapshots differ.
    f->setText("E-mail");
    auto withText = f->snapshotPNG();
    EXPECT_NE(withText, withPlaceholder) << "the placeholder is grey, the text black";
    rt::Ref<UIImage> image = f->snapshotImage();
    // Inside the rounded border the field is white; the border itself is grey.
    EXPECT_TRUE(tn_test::near(tn_test::pixelAt(image.get(), 190, 4), tn_test::kWhite, 3));
    EXPECT_TRUE(tn_test::near(tn_test::pixelAt(image.get(), 100, 0), tn_test::RGBA{153, 153, 153, 255}, 12))
        << tn_test::pixelAt(image.get(), 100, 0);
}

}  // namespace
