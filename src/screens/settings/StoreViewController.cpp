/*
 * Builds the extras menu as a hand-made table whose cells are created once in loadView and handed
 * out by row. viewDidLoad connects the table to this controller only after the cells exist, so the
 * first reload finds them ready. Selecting a row pushes the lyrics or download-all screen on the
 * enclosing navigation controller, or opens the wish sheet, whose posted text goes to the maker's
 * comments. The table reports one row, so only the lyrics cell is reached in practice.
 */
#include "screens/settings/StoreViewController.h"

#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "screens/settings/AllDownloadController.h"
#include "screens/settings/ComposeSheet.h"
#include "screens/settings/LyricsViewController.h"
#include "screens/settings/MakerComments.h"
#include "screens/settings/ScreenAlert.h"
#include "screens/settings/ScreenContext.h"

namespace {

const rt::Sel<void()> storeCancelTappedSel("cancelTapped");

// Lays out one menu row: a 63×63 picture inset 12 points, which centres it in the 87-point row,
// and a bold title to its right. The optional outputs hand back the label and picture to callers
// that keep them; only the lyrics row asks for them.
rt::Ref<UITableViewCell> menuCell(const std::string& title, const char* image, rt::Ref<UILabel>* labelOut = nullptr,
                                  rt::Ref<UIImageView>* imageOut = nullptr) {
    rt::Ref<UITableViewCell> cell = UITableViewCell::cellWithStyle(UITableViewCellStyleDefault, "");
    rt::Ref<UIImageView> picture = UIView::make<UIImageView>(CGRectMake(12, 12, 63, 63));
    picture->setImage(UIImage::imageNamed(image).get());
    rt::Ref<UILabel> label = UIView::make<UILabel>(CGRectMake(88, 32, 210, 24));
    label->setFont(UIFont::boldSystemFontOfSize(17).get());
    label->setText(ScreenAlert::localized(title));
    cell->contentView()->addSubview(picture.get());
    cell->contentView()->addSubview(label.get());
    cell->setAccessoryType(UITableViewCellAccessoryDisclosureIndicator);
    if (labelOut) *labelOut = label;
    if (imageOut) *imageOut = picture;
    return cell;
}

}  // namespace

TN_DEFINE_CLASS(StoreViewController) {
    b.adopt(UITableViewDataSource::protocol());
    b.adopt(UITableViewDelegate::protocol());
    b.method<&StoreViewController::cancelTapped>(storeCancelTappedSel);
    b.method<&StoreViewController::tableViewNumberOfRowsInSection>(UITableViewDataSource::tableViewNumberOfRowsInSection);
    b.method<&StoreViewController::tableViewCellForRowAtIndexPath>(UITableViewDataSource::tableViewCellForRowAtIndexPath);
    b.method<&StoreViewController::tableViewHeightForRowAtIndexPath>(UITableViewDelegate::tableViewHeightForRowAtIndexPath);
    b.method<&StoreViewController::tableViewDidSelectRowAtIndexPath>(UITableViewDelegate::tableViewDidSelectRowAtIndexPath);
}

StoreViewController::~StoreViewController() {
    // The table is cleared of its data source and delegate first, so it cannot call back into this
    // controller once it is destroyed.
    if (tableView_) {
        tableView_->setDataSource(nullptr);
        tableView_->setDelegate(nullptr);
    }
}

StoreViewController* StoreViewController::init() {
    initWithNibNameBundle("StoreViewController", nullptr);
    return this;
}

void StoreViewController::loadView() {
    tableView_ = UIView::make<UITableView>(CGRectMake(0, 0, 320, 367));
    // The cells are built here rather than on demand, and tableViewCellForRowAtIndexPath returns
    // these same objects every time, so nothing is dequeued or reused.
    lyricsCell_ = menuCell("Тексты песен", "lyrics.png", &lyricsTextLabel_, &lyricsImage_);
    allDownloadCell_ = menuCell("Скачать все песни", "all_download.png");
    wishCell_ = menuCell("Пожелание", "wish.png");
    setView(tableView_.get());
}

void StoreViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    setTitle(ScreenAlert::localized("Примочки"));
    // Hooked up only after loadView has made the cells, so the reload below never meets a null
    // cell for a valid row.
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    tableView_->reloadData();
}

void StoreViewController::cancelTapped() {
    // needToStop_ is only set here and read through its accessor. The dismissal goes to whatever
    // the content navigation controller presents, not to this controller.
    needToStop_ = true;
    if (UINavigationController* content = ScreenContext::contentNavigationController())
        content->dismissViewControllerAnimatedCompletion(true, nullptr);
}

// Every section reports one row, so rows 1 and 2 are never requested and the download-all and wish
// cells stay unused.
NSInteger StoreViewController::tableViewNumberOfRowsInSection(UITableView*, NSInteger) { return 1; }

CGFloat StoreViewController::tableViewHeightForRowAtIndexPath(UITableView*, NSIndexPath*) { return kRowHeight; }

UITableViewCell* StoreViewController::tableViewCellForRowAtIndexPath(UITableView*, NSIndexPath* indexPath) {
    switch (indexPath->row()) {
        case 0: return lyricsCell_.get();
        case 1: return allDownloadCell_.get();
        case 2: return wishCell_.get();
        // Any row past 2 yields a null cell.
        default: return nullptr;
    }
}

void StoreViewController::tableViewDidSelectRowAtIndexPath(UITableView*, NSIndexPath* indexPath) {
    // With no navigation controller, the push is skipped and a tap on rows 0 or 1 does nothing.
    UINavigationController* navigation = navigationController();
    switch (indexPath->row()) {
        case 0: {
            rt::Ref<LyricsViewController> lyrics = LyricsViewController::alloc();
            lyrics->initWithNibNameBundle("LyricsViewController", nullptr);
            if (navigation) navigation->pushViewControllerAnimated(lyrics.get(), true);
            break;
        }
        case 1: {
            rt::Ref<AllDownloadController> all = AllDownloadController::alloc();
            all->initWithNibNameBundle("AllDownloadController", nullptr);
            if (navigation) navigation->pushViewControllerAnimated(all.get(), true);
            break;
        }
        case 2:
            showComposeViewController();
            break;
        default:
            break;
    }
}

void StoreViewController::showComposeViewController() {
    // The sheet opens prefilled with the localized wish heading. The callback captures nothing, so
    // the controller need not outlive the sheet, and text is posted as a Wish comment only when
    // the user actually posted.
    ComposeSheet::present(this, ScreenAlert::localized("Пожелание от VIP тунорина:\n"), [](bool posted, const std::string& text) {
        if (posted) MakerComments::postComment(MakerComments::Wish, text);
    });
}
