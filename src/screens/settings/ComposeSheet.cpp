/*
 * Presents a compose sheet filled with the given text and no attachment, and turns its completion
 * result into `done`'s posted flag and text.
 */
#include "screens/settings/ComposeSheet.h"

#include "platform/uikit/UIViewController.h"
#include "support/widgets/compose/ComposeViewController.h"

namespace ComposeSheet {

void present(UIViewController* presenter, const std::string& text, Done done) {
    rt::Ref<ComposeViewController> sheet = ComposeViewController::alloc();
    sheet->init();
    sheet->setTitle("VK");
    sheet->setText(text);
    sheet->setHasAttachment(false);
    // The handler keeps only a weak reference, so storing it in the sheet does not keep the sheet
    // alive; if the sheet is gone, `done` gets empty text.
    rt::Weak<ComposeViewController> weak(sheet);
    sheet->setCompletionHandler([weak, done = std::move(done)](ComposeResult result) {
        rt::Ref<ComposeViewController> s = weak.lock();
        // `posted` is true only for `ComposeResultPosted`; an empty `done` is simply skipped.
        if (done) done(result == ComposeResultPosted, s ? s->text() : std::string());
    });
    presenter->presentViewControllerAnimatedCompletion(sheet.get(), true, nullptr);
}

}  // namespace ComposeSheet
