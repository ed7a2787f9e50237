/*
 * Runs the compose sheet from creation to dismissal. The initialiser makes the card early, so text
 * and attachment can be set before the view loads. viewDidLoad builds the backdrop, a container
 * parked below the view, the shadowed back view holding the card, and a paper clip. viewWillAppear
 * raises the keyboard and animates layoutWithOrientationWidthHeight, which places everything above
 * the keyboard. report then sends the outcome once, and the overridden dismiss slides the card out
 * before the platform dismissal; finished_ is the state these two paths share.
 */
#include "support/widgets/compose/ComposeViewController.h"

#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIScreen.h"

#include <algorithm>
#include <cmath>

namespace ComposeViewControllerDelegate {
const rt::Sel<void(ComposeViewController*, NSInteger)> composeViewControllerDidFinishWithResult(
    "composeViewController:didFinishWithResult:");
}

namespace {

// Fixed sizes in points and times in seconds: the card's portrait and phone-landscape heights, the
// keyboard heights assumed for centring, the slide time and the backdrop's delay.
constexpr CGFloat kCardHeight = 202;
constexpr CGFloat kLandscapeCardHeight = 140;
constexpr CGFloat kKeyboardHeight = 216;
constexpr CGFloat kPadKeyboardHeight = 316;
constexpr double kSlideDuration = 0.4;
constexpr double kBackdropDelay = 0.1;

bool isLandscape(UIInterfaceOrientation o) {
    return o == UIInterfaceOrientationLandscapeLeft || o == UIInterfaceOrientationLandscapeRight;
}

}  // namespace

TN_DEFINE_CLASS(ComposeViewController) {
    b.method<&ComposeViewController::cancelButtonPressed>(ComposeSheetViewDelegate::cancelButtonPressed);
    b.method<&ComposeViewController::postButtonPressed>(ComposeSheetViewDelegate::postButtonPressed);
}

ComposeViewController* ComposeViewController::init() { return initWithNibNameBundle("", nullptr); }

ComposeViewController* ComposeViewController::initWithNibNameBundle(const std::string& nibName, NSObject* bundle) {
    UIViewController::initWithNibNameBundle(nibName, bundle);
    cornerRadius_ = 10;
    // The card's width is the screen's width less 8, matching the back view made in viewDidLoad
    // with 4 points on each side. This frame is replaced when viewDidLoad fits the card to the
    // back view.
    sheetView_ = UIView::make<ComposeSheetView>(CGRectMake(0, 0, currentWidth() - 8, kCardHeight));
    return this;
}

int ComposeViewController::currentWidth() {
    const CGRect screen = UIScreen::mainScreen()->bounds();
    const bool landscape = isLandscape(UIApplication::sharedApplication()->statusBarOrientation());
    // In landscape the bounds' height is taken as the width. The cast truncates, so 320.5 gives
    // 320.
    return int(landscape ? screen.size.height : screen.size.width);
}

std::string ComposeViewController::text() const { return sheetView_->textView()->text(); }

void ComposeViewController::setText(const std::string& text) { sheetView_->textView()->setText(text); }

void ComposeViewController::setAttachmentImage(UIImage* image) {
    attachmentImage_ = image;
    // The card exists from init, so this works before the view loads; viewDidLoad applies
    // attachmentImage_ again.
    sheetView_->attachmentImageView()->setImage(image);
}

void ComposeViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    UIView* v = view();
    const CGFloat VW = v->frame().size.width, VH = v->frame().size.height;

    backgroundView_ = UIView::make<ComposeBackgroundView>(v->bounds());
    backgroundView_->setAutoresizingMask(
        UIViewAutoresizing(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight));
    // The backdrop starts transparent; viewWillAppear fades it in to alpha 1.
    backgroundView_->setCenterOffset({0, -VH / 2});
    backgroundView_->setAlpha(0);

    // The container starts at y = VH, just below the view's bottom edge, so it stays off screen
    // until the appear animation moves it up.
    containerView_ = UIView::make(CGRectMake(0, VH, VW, kCardHeight));
    containerView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);

    // The shadow is set on backView_ while the card inside it does the corner clipping, since a
    // layer that clips to its bounds would also cut off its own shadow.
    backView_ = UIView::make(CGRectMake(4, 0, currentWidth() - 8, kCardHeight));
    CALayer* back = backView_->layer();
    back->setCornerRadius(cornerRadius_);
    back->setShadowOpacity(0.7f);
    back->setShadowColor(UIColor::blackColor()->CGColor());
    back->setShadowOffset({3.0, 5.0});

    sheetView_->setFrame(backView_->bounds());
    sheetView_->layer()->setCornerRadius(cornerRadius_);
    sheetView_->setClipsToBounds(true);
    sheetView_->setDelegate(this);

    paperclipView_ = UIView::make<UIImageView>(CGRectMake(VW - 77, 60, 79, 34));
    paperclipView_->setImage(UIImage::imageNamed("ComposeViewController.bundle/PaperClip").get());
    paperclipView_->setHidden(true);

    v->addSubview(backgroundView_.get());
    v->addSubview(containerView_.get());
    containerView_->addSubview(backView_.get());
    containerView_->addSubview(paperclipView_.get());
    backView_->addSubview(sheetView_.get());

    // Without an image set beforehand, the thumbnail gets the bundled URL-attachment picture.
    if (!attachmentImage_) attachmentImage_ = UIImage::imageNamed("ComposeViewController.bundle/URLAttachment");
    sheetView_->attachmentImageView()->setImage(attachmentImage_.get());
}

void ComposeViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    sheetView_->textView()->becomeFirstResponder();
    // The blocks capture a strong reference, so the controller outlives the animations.
    rt::Ref<ComposeViewController> self(this);
    UIView::animateWithDurationAnimations(kSlideDuration, [self] {
        const UIInterfaceOrientation o = self->interfaceOrientation();
        const CGRect f = self->view()->frame();
        // In landscape the frame's height is passed as the width and its width as the height.
        if (isLandscape(o))
            self->layoutWithOrientationWidthHeight(o, int(f.size.height), int(f.size.width));
        else
            self->layoutWithOrientationWidthHeight(o, int(f.size.width), int(f.size.height));
    });
    // The backdrop fades in over 0.4 s, starting 0.1 s after the slide begins.
    UIView::animateWithDurationDelayOptionsAnimationsCompletion(
        kSlideDuration, kBackdropDelay, UIViewAnimationOptions(0), [self] { self->backgroundView_->setAlpha(1); },
        nullptr);
}

void ComposeViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    // Our presentation puts the view into the window after viewWillAppear:, where the platform
    // has it there already: the keyboard comes up once the sheet is on screen.
    sheetView_->textView()->becomeFirstResponder();
}

void ComposeViewController::layoutWithOrientationWidthHeight(UIInterfaceOrientation orientation, int width,
                                                             int height) {
    const bool pad = UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPad;
    // The side inset is 60 on a pad and 4 otherwise; a pad in landscape doubles it to 120 below.
    CGFloat inset = pad ? 60 : 4;
    CGRect container = containerView_->frame();
    CGFloat clipX;
    if (!isLandscape(orientation)) {
        // In portrait the card is centred in the height left above a 216-point keyboard and never
        // placed above y 0. Worked example: height 480 and a container 202 tall give (480 - 216 -
        // 202) / 2 = 31.
        container.origin.y = std::max(0.0, ((height - kKeyboardHeight) - container.size.height) / 2);
        containerView_->setFrame(container);
        backView_->setFrame(CGRectMake(inset, 0, width - 2 * inset, kCardHeight));
        // The paper clip goes 73 points in from the right, inset included: width 320 with inset 4
        // gives x 243.
        clipX = width - 73 - inset;
    } else {
        // Landscape uses integer arithmetic, so an odd remainder drops half a point and a negative
        // one clamps to 0. The extent is the container's height on a pad and its width otherwise.
        const int keyboard = int(pad ? kPadKeyboardHeight : kKeyboardHeight);
        if (pad) inset *= 2;
        const int extent = int(pad ? container.size.height : container.size.width);
        container.origin.y = std::max(0, (width - keyboard - extent) / 2);
        containerView_->setFrame(container);
        containerView_->setClipsToBounds(true);
        // A phone in landscape uses the 140-point card, and the container starts clipping its
        // subviews from here on.
        backView_->setFrame(CGRectMake(inset, 0, height - 2 * inset, pad ? kCardHeight : kLandscapeCardHeight));
        clipX = height - 73 - inset;
    }
    CGRect clip = paperclipView_->frame();
    clip.origin.x = clipX;
    paperclipView_->setFrame(clip);

    sheetView_->setFrame(backView_->bounds());
    // hasAttachment_ is read only here, so setHasAttachment shows up at the next layout.
    paperclipView_->setHidden(!hasAttachment_);
    sheetView_->attachmentView()->setHidden(!hasAttachment_);
    UINavigationBar* bar = sheetView_->navigationBar();
    // The bar is sized to fit, and its height N drives the positions below.
    bar->sizeToFit();
    const CGFloat N = bar->frame().size.height;
    const CGSize sheet = sheetView_->frame().size;

    CGRect attachment = sheetView_->attachmentView()->frame();
    // Worked example: a sheet of 312 × 202 with N 44 puts the thumbnail at (228, 54).
    attachment.origin = {sheet.width - 84, N + 10};
    sheetView_->attachmentView()->setFrame(attachment);

    ComposeTextView* textView = sheetView_->textView();
    CGRect text = textView->frame();
    // With an attachment the text view gives up 84 points on the right for the thumbnail. Its
    // height is the sheet less the bar less 3: 202 - 44 - 3 = 155.
    text.size = {hasAttachment_ ? sheet.width - 84 : sheet.width, sheet.height - N - 3};
    textView->setFrame(text);
    // The negative right inset moves the scroll indicator 85 points outward while the attachment
    // is shown.
    textView->setScrollIndicatorInsets(UIEdgeInsetsMake(0, 0, 0, hasAttachment_ ? -85 : 0));

    UIView* holder = sheetView_->textViewContainer();
    CGRect held = holder->frame();
    // The container starts right under the bar and fills the rest of the sheet: 202 - 44 = 158.
    held.origin.y = N;
    held.size.height = sheet.height - N;
    holder->setFrame(held);
}

void ComposeViewController::willAnimateRotationToInterfaceOrientationDuration(UIInterfaceOrientation orientation,
                                                                              double) {
    const CGRect f = view()->frame();
    // Lays the sheet out again for the new orientation with the view's current width and height.
    layoutWithOrientationWidthHeight(orientation, int(f.size.width), int(f.size.height));
}

void ComposeViewController::cancelButtonPressed() { report(ComposeResultCancelled); }

void ComposeViewController::postButtonPressed() { report(ComposeResultPosted); }

void ComposeViewController::report(ComposeResult result) {
    // One outcome per sheet: a second press while it leaves would report (and post) twice.
    if (finished_) return;
    // The flag is set before anything is sent, so a press that arrives from inside the delegate or
    // the closure also returns early.
    finished_ = true;
    // The strong self keeps the controller alive even if the delegate releases it while handling
    // the result.
    rt::Ref<ComposeViewController> self(this);
    rt::Ref<NSObject> d = delegate_.lock();
    // The result goes out as an NSInteger: 0 for cancelled, 1 for posted.
    rt::sendIfResponds(d.get(), ComposeViewControllerDelegate::composeViewControllerDidFinishWithResult, this,
                       NSInteger(result));
    if (completionHandler_) {
        // A copy is called, so the closure survives if it replaces or clears completionHandler_
        // while running.
        std::function<void(ComposeResult)> handler = completionHandler_;
        handler(result);
    }
    // Every report ends in the sheet's own animated exit below.
    dismissViewControllerAnimatedCompletion(true, nullptr);
}

void ComposeViewController::dismissViewControllerAnimatedCompletion(bool, std::function<void()>) {
    // The keyboard goes down as the card starts to slide.
    sheetView_->textView()->resignFirstResponder();
    rt::Ref<ComposeViewController> self(this);
    UIView::animateWithDurationAnimations(kSlideDuration, [self] {
        CGRect f = self->containerView_->frame();
        // Moving the container's top to the view's height puts the card just below the bottom
        // edge, where viewDidLoad first parked it.
        f.origin.y = self->view()->frame().size.height;
        self->containerView_->setFrame(f);
    });
    // The backdrop clears from 0.1 s to 0.5 s. Only then does the base dismissal run, with no
    // animation and no completion of its own.
    UIView::animateWithDurationDelayOptionsAnimationsCompletion(
        kSlideDuration, kBackdropDelay, UIViewAnimationOptions(0), [self] { self->backgroundView_->setAlpha(0); },
        [self](bool) { self->UIViewController::dismissViewControllerAnimatedCompletion(false, nullptr); });
}

NSUInteger ComposeViewController::supportedInterfaceOrientations() { return 30; }

bool ComposeViewController::shouldAutorotate() { return false; }

bool ComposeViewController::shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) {
    // Portrait is the only orientation this accepts.
    return orientation == UIInterfaceOrientationPortrait;
}
