#include "screens/settings/ComposeSheet.h"

#include "platform/uikit/UIViewController.h"

#if __has_include("support/widgets/compose/ComposeViewController.h")
#include "support/widgets/compose/ComposeViewController.h"
#define TN_HAS_COMPOSE_SHEET 1
#endif

namespace ComposeSheet {

bool present(UIViewController* presenter, const std::string& text, Done done) {
#ifdef TN_HAS_COMPOSE_SHEET
    rt::Ref<ComposeViewController> sheet = ComposeViewController::alloc();
    sheet->init();
    sheet->setTitle("VK");
    sheet->setText(text);
    sheet->setHasAttachment(false);
    rt::Weak<ComposeViewController> weak(sheet);
    sheet->setCompletionHandler([weak, done = std::move(done)](ComposeResult result) {
        rt::Ref<ComposeViewController> s = weak.lock();
        if (done) done(result == ComposeResultPosted, s ? s->text() : std::string());
    });
    presenter->presentViewControllerAnimatedCompletion(sheet.get(), true, nullptr);
    return true;
#else
    // The compose sheet is not part of this build.
    (void)presenter;
    (void)text;
    (void)done;
    return false;
#endif
}

}  // namespace ComposeSheet
