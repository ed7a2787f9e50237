/*
 * Runs the settings screen, a grouped table of five sections. loadView builds each cell and footer
 * once, viewDidLoad arranges them into cells_, and the data-source and delegate methods then serve
 * them by index. The account and storage rows are refreshed from the stored account,
 * TunorinSettings and LocalStorage on load, on each appearance and on notifications, and storage
 * changes are routed to the main thread. The clear and logout buttons go through a yes/no alert
 * whose answer is matched against currentOperation_, while the switches write straight to
 * TunorinSettings and start VK work.
 */
#include "screens/settings/SettingsViewController.h"

#include "core/model/SocialAccount.h"
#include "core/model/Song.h"
#include "core/net/HttpRequest.h"
#include "core/playback/ApplicationAudioService.h"
#include "core/playback/ScreenServices.h"
#include "core/storage/LocalStorage.h"
#include "core/storage/TunorinSettings.h"
#include "core/tasks/SimpleTaskQueue.h"
#include "core/vk/VKAPI.h"
#include "core/vk/VKAPIService.h"
#include "core/vk/VKSongsSyncTask.h"
#include "core/device/UIDeviceHardware.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSMutableData.h"
#include "platform/foundation/NSNotification.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UITapGestureRecognizer.h"
#include "screens/account/IntroViewController.h"
#include "screens/account/PromoMovie.h"
#include "screens/settings/ComposeSheet.h"
#include "screens/settings/LegalInfoViewController.h"
#include "screens/settings/MailViewController.h"
#include "screens/settings/MakerComments.h"
#include "screens/settings/ScreenAlert.h"
#include "screens/settings/ScreenContext.h"

#include <cstdio>

namespace {

// These selector objects are bound in TN_DEFINE_CLASS below, and the same objects are used for the
// target-action, gesture, bar-button and notification hookups, so each name is written only once.
const rt::Sel<void()> updateAccountDataSel("updateAccountData");
const rt::Sel<void()> updateLocalStorageDataSel("updateLocalStorageData");
const rt::Sel<void()> openVKAtAccountPageSel("openVKAtAccountPage");
const rt::Sel<void()> cancelTappedSel("cancelTapped");
const rt::Sel<void(NSObject*)> clearButtonTappedSel("clearButtonTapped:");
const rt::Sel<void(NSObject*)> logoutButtonTappedSel("logoutButtonTapped:");
const rt::Sel<void(NSObject*)> wifiSwitchChangedSel("wifiSwitchChanged:");
const rt::Sel<void(NSObject*)> transferToStatusSwitchChangedSel("transferToStatusSwitchChanged:");
const rt::Sel<void(NSNotification*)> settingsMovieCompleteSel("moviePlaybackComplete:");

// The section headers, in order.
constexpr const char* kHeaders[] = {"Ваш аккаунт ВКонтакте", "Хранилище", "Дополнительные опции", "О приложении",
                                    "Хочу в команду тунорина"};

// Formats one double into a 64-byte buffer, and snprintf truncates anything longer. The pattern
// must take exactly one double, as the %1.1f patterns below do.
std::string printf1(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// A label with a system font of the given size and a clear background, so the cell's own
// background shows through.
rt::Ref<UILabel> label(CGRect frame, CGFloat size) {
    rt::Ref<UILabel> l = UIView::make<UILabel>(frame);
    l->setFont(UIFont::systemFontOfSize(size).get());
    l->setBackgroundColor(UIColor::clearColor());
    return l;
}

// A rounded-rect button whose normal-state title is the localized form of the key.
rt::Ref<UIButton> footerButton(CGRect frame, const std::string& title) {
    rt::Ref<UIButton> b = UIButton::buttonWithType(UIButtonTypeRoundedRect);
    b->setFrame(frame);
    b->setTitleForState(ScreenAlert::localized(title), UIControlStateNormal);
    return b;
}

// True only for an http or https scheme, compared in lower case. A null URL or one without a
// scheme gives false.
bool isWebAddress(const NSURL* url) {
    rt::Ref<NSString> scheme = url ? url->scheme() : nullptr;
    if (!scheme) return false;
    std::string s = scheme->lowercaseString()->utf8();
    return s == "http" || s == "https";
}

}  // namespace

// Adopts the table protocols and binds each selector to its member. The alert, intro, legal-info
// and movie callbacks reach this class only through these bindings.
TN_DEFINE_CLASS(SettingsViewController) {
    b.adopt(UITableViewDataSource::protocol());
    b.adopt(UITableViewDelegate::protocol());
    b.method<&SettingsViewController::updateAccountData>(updateAccountDataSel);
    b.method<&SettingsViewController::updateLocalStorageData>(updateLocalStorageDataSel);
    b.method<&SettingsViewController::openVKAtAccountPage>(openVKAtAccountPageSel);
    b.method<&SettingsViewController::cancelTapped>(cancelTappedSel);
    b.method<&SettingsViewController::clearButtonTapped>(clearButtonTappedSel);
    b.method<&SettingsViewController::logoutButtonTapped>(logoutButtonTappedSel);
    b.method<&SettingsViewController::wifiSwitchChanged>(wifiSwitchChangedSel);
    b.method<&SettingsViewController::transferToStatusSwitchChanged>(transferToStatusSwitchChangedSel);
    b.method<&SettingsViewController::moviePlaybackComplete>(settingsMovieCompleteSel);
    b.method<&SettingsViewController::alertViewClickedButtonAtIndex>(UIAlertViewDelegate::alertViewClickedButtonAtIndex);
    b.method<&SettingsViewController::introViewControllerDidFinished>(IntroViewControllerDelegate::introViewControllerDidFinished);
    b.method<&SettingsViewController::legalInfoViewControllerDidFinished>(
        LegalInfoViewControllerDelegate::legalInfoViewControllerDidFinished);
    b.method<&SettingsViewController::numberOfSectionsInTableView>(UITableViewDataSource::numberOfSectionsInTableView);
    b.method<&SettingsViewController::tableViewTitleForHeaderInSection>(UITableViewDataSource::tableViewTitleForHeaderInSection);
    b.method<&SettingsViewController::tableViewNumberOfRowsInSection>(UITableViewDataSource::tableViewNumberOfRowsInSection);
    b.method<&SettingsViewController::tableViewCellForRowAtIndexPath>(UITableViewDataSource::tableViewCellForRowAtIndexPath);
    b.method<&SettingsViewController::tableViewHeightForRowAtIndexPath>(UITableViewDelegate::tableViewHeightForRowAtIndexPath);
    b.method<&SettingsViewController::tableViewViewForFooterInSection>(UITableViewDelegate::tableViewViewForFooterInSection);
    b.method<&SettingsViewController::tableViewHeightForFooterInSection>(UITableViewDelegate::tableViewHeightForFooterInSection);
    b.method<&SettingsViewController::tableViewDidSelectRowAtIndexPath>(UITableViewDelegate::tableViewDidSelectRowAtIndexPath);
}

// Stops the notifications first, then unhooks the table's data source and delegate, so that no
// later table callback reaches this object.
SettingsViewController::~SettingsViewController() {
    stopObserving();
    if (tableView_) {
        tableView_->setDataSource(nullptr);
        tableView_->setDelegate(nullptr);
    }
}

// Only the nib name is passed to the initializer; the view itself is built by loadView below.
SettingsViewController* SettingsViewController::init() {
    initWithNibNameBundle("SettingsViewController", nullptr);
    return this;
}

// Each cell is created on its own with an empty reuse identifier and kept in a member, because the
// table serves these fixed cells and never dequeues any. An empty text leaves the label unset, so
// that custom subviews supply the content.
rt::Ref<UITableViewCell> SettingsViewController::makeCell(const std::string& text) {
    rt::Ref<UITableViewCell> cell = UITableViewCell::cellWithStyle(UITableViewCellStyleDefault, "");
    if (!text.empty()) cell->textLabel()->setText(ScreenAlert::localized(text));
    return cell;
}

// Builds each cell and footer view in code, with fixed frames for a 320-point-wide portrait
// layout. cells_ is not filled here, and the data source is not set, so the table shows nothing
// until viewDidLoad.
void SettingsViewController::loadView() {
    tableView_ = UIView::make<UITableView>(CGRectZero);
    tableView_->initWithFrameStyle(CGRectMake(0, 0, 320, 416), UITableViewStyleGrouped);

    userAvatarCell_ = makeCell("");
    userAvatarImageView_ = UIView::make<UIImageView>(CGRectMake(10, 10, 68, 68));
    // Interaction must be on for the tap recognizer added in viewDidLoad to fire on an image view.
    userAvatarImageView_->setUserInteractionEnabled(true);
    fullNameLabel_ = label(CGRectMake(88, 16, 170, 24), 17);
    emailLabel_ = label(CGRectMake(88, 44, 170, 20), 13);
    logoutLoginButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
    logoutLoginButton_->setFrame(CGRectMake(262, 26, 36, 36));
    // One button serves as both exit and enter. updateAccountData only swaps its image, and any
    // tap leads to the logout confirmation.
    logoutLoginButton_->addTargetActionForControlEvents(this, logoutButtonTappedSel, UIControlEventTouchUpInside);
    for (UIView* v : std::initializer_list<UIView*>{userAvatarImageView_.get(), fullNameLabel_.get(), emailLabel_.get(),
                                                    logoutLoginButton_.get()}) {
        userAvatarCell_->contentView()->addSubview(v);
    }

    // A plain view, not a table cell. It is the footer of section 0, and its 54-point frame height
    // becomes that footer's height.
    deleteAllAudioCell_ = UIView::make<UIView>(CGRectMake(0, 0, 320, 54));
    clearButton_ = footerButton(CGRectMake(10, 8, 300, 38), "Удалить все сохраненные песни");
    clearButton_->addTargetActionForControlEvents(this, clearButtonTappedSel, UIControlEventTouchUpInside);
    deleteAllAudioCell_->addSubview(clearButton_.get());

    totalAudioStorageSizeCell_ = makeCell("");
    totalSizeLabel_ = label(CGRectMake(12, 8, 140, 22), 15);
    rt::Ref<UILabel> quota = label(CGRectMake(180, 8, 110, 22), 15);
    // No member holds the quota label. updateLocalStorageData finds it again through this tag, and
    // the cell's content view keeps it as a subview.
    quota->setTag(kQuotaLabelTag);
    quota->setTextAlignment(NSTextAlignmentRight);
    totalSizeProgressBar_ = UIView::make<UIProgressView>(CGRectMake(12, 40, 278, 9));
    for (UIView* v : std::initializer_list<UIView*>{totalSizeLabel_.get(), quota.get(), totalSizeProgressBar_.get()})
        totalAudioStorageSizeCell_->contentView()->addSubview(v);
    totalAudioCountCell_ = makeCell("Сохранено песен");
    totalCountLabel_ = label(CGRectMake(200, 11, 90, 22), 15);
    totalCountLabel_->setTextAlignment(NSTextAlignmentRight);
    totalAudioCountCell_->contentView()->addSubview(totalCountLabel_.get());
    // An empty 20-point view that serves only as spacing under section 1.
    changeUserCell_ = UIView::make<UIView>(CGRectMake(0, 0, 320, 20));

    audioOptionCell_ = makeCell("Только через Wi-Fi");
    audioWifiSwitch_ = UIView::make<UISwitch>(CGRectMake(206, 8, 79, 27));
    audioWifiSwitch_->addTargetActionForControlEvents(this, wifiSwitchChangedSel, UIControlEventValueChanged);
    audioOptionCell_->contentView()->addSubview(audioWifiSwitch_.get());
    transferMusicToStatusCell_ = makeCell("Песня в статусе");
    transferToStatusSwitch_ = UIView::make<UISwitch>(CGRectMake(206, 8, 79, 27));
    transferToStatusSwitch_->addTargetActionForControlEvents(this, transferToStatusSwitchChangedSel,
                                                             UIControlEventValueChanged);
    transferMusicToStatusCell_->contentView()->addSubview(transferToStatusSwitch_.get());

    versionCell_ = makeCell("Версия");
    versionCellLabel_ = label(CGRectMake(200, 11, 90, 22), 15);
    versionCellLabel_->setTextAlignment(NSTextAlignmentRight);
    versionCell_->contentView()->addSubview(versionCellLabel_.get());
    howItWorksCell_ = makeCell("Как это работает");
    aboutCell_ = makeCell("О приложении");
    legalInfoCell_ = makeCell("Легальная информация");
    feedbackCell_ = makeCell("Обратная связь");
    sendUsAResumeCell_ = makeCell("Отправить резюме");
    // These five rows act when tapped in tableViewDidSelectRowAtIndexPath, so they show a
    // disclosure arrow. The version row shows a value and gets none.
    for (UITableViewCell* cell : {howItWorksCell_.get(), aboutCell_.get(), legalInfoCell_.get(), feedbackCell_.get(),
                                  sendUsAResumeCell_.get()}) {
        cell->setAccessoryType(UITableViewCellAccessoryDisclosureIndicator);
    }
    sendUsAResumeFooter_ = UIView::make<UIView>(CGRectMake(0, 0, 320, 44));
    rt::Ref<UILabel> footerText = label(CGRectMake(20, 4, 280, 36), 12);
    footerText->setNumberOfLines(0);
    footerText->setText(ScreenAlert::localized("Мы ищем разработчиков. Расскажите о себе!"));
    sendUsAResumeFooter_->addSubview(footerText.get());
    setView(tableView_.get());
}

void SettingsViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    NSNotificationCenter* center = NSNotificationCenter::defaultCenter();
    // A login elsewhere re-reads the account row. stopObserving removes this registration together
    // with any others of this object.
    center->addObserverSelectorNameObject(this, updateAccountDataSel, UserLoggedInNotification.get(), nullptr);
    // The nesting fixes the layout: the outer index is the section and the inner one the row. The
    // height, footer and header methods below switch on raw section and row numbers, so they must
    // change together with this list.
    cells_ = {{userAvatarCell_},
              {totalAudioStorageSizeCell_, totalAudioCountCell_},
              {audioOptionCell_, transferMusicToStatusCell_},
              {versionCell_, howItWorksCell_, aboutCell_, legalInfoCell_, feedbackCell_},
              {sendUsAResumeCell_}};
    TunorinSettings* settings = TunorinSettings::sharedInstance();
    audioWifiSwitch_->setOn(settings->isSyncAudioOnlyWithWiFi());
    transferToStatusSwitch_->setOn(settings->isTransferPlayingSongToStatus());
    versionCellLabel_->setText(tn::Configuration::current().shortVersion);
    // The storage tells of a change on the thread that wrote (the cover-art worker saves artwork
    // on its own): the labels and the bar change on the main thread, and only while the screen
    // lives (the observation holds it for the handler's run).
    storageObservation_ = MainThreadObservation::observe(this, LSStateChangedNotification.get(), nullptr,
                                                         [this](NSNotification*) { updateLocalStorageData(); });
    // stopObserving returns early while this is false. Setting it here therefore also covers the
    // notification-center registration made above.
    observing_ = true;
    updateAccountData();
    updateLocalStorageData();
    // No confirmation is pending yet. A Yes answer does nothing while this is OperationNone.
    currentOperation_ = OperationNone;
    rt::Ref<UITapGestureRecognizer> tap = UITapGestureRecognizer::alloc();
    tap->initWithTargetAction(this, openVKAtAccountPageSel);
    userAvatarImageView_->addGestureRecognizer(tap.get());
    rt::Ref<UIBarButtonItem> close = UIBarButtonItem::alloc();
    close->initWithTitleStyleTargetAction(ScreenAlert::localized("Закрыть"), UIBarButtonItemStyleBordered, this,
                                          cancelTappedSel);
    navigationItem()->setLeftBarButtonItem(close.get());
    // The data source is set only once cells_ is filled, and reloadData makes the table read the
    // new layout.
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    tableView_->reloadData();
}

// Refreshing on each appearance shows changes made while a presented page covered the screen.
void SettingsViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    updateAccountData();
    updateLocalStorageData();
}

// Stops both the notification-center registrations and the main-thread storage observation. The
// flag makes a repeated call, from viewDidUnload and later the destructor, do nothing.
void SettingsViewController::stopObserving() {
    if (!observing_) return;
    NSNotificationCenter::defaultCenter()->removeObserver(this);
    if (storageObservation_) storageObservation_->stop();
    storageObservation_ = nullptr;
    observing_ = false;
}

// Afterwards observing_ is false again, so a later viewDidLoad registers anew.
void SettingsViewController::viewDidUnload() {
    stopObserving();
    feedbackCell_ = nullptr;
    versionCellLabel_ = nullptr;
}

// Portrait only; every other orientation is refused.
bool SettingsViewController::shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) {
    return orientation == UIInterfaceOrientationPortrait;
}

void SettingsViewController::cancelTapped() { dismissViewControllerAnimatedCompletion(true, nullptr); }

// Shows the first stored account as "last first" with the saved email and the exit image, or
// clears both labels and shows the enter image when there is no account. A missing name part
// becomes empty, so a surname alone leaves a trailing space.
void SettingsViewController::updateAccountData() {
    rt::Ref<NSArray> accounts = SocialAccount::findAll();
    auto* account = accounts ? rt::as<SocialAccount>(accounts->firstObject()) : nullptr;
    if (account) {
        rt::Ref<NSString> last = account->lastName();
        rt::Ref<NSString> first = account->firstName();
        fullNameLabel_->setText((last ? last->utf8() : "") + " " + (first ? first->utf8() : ""));
        emailLabel_->setText(TunorinSettings::sharedInstance()->userEmail().value_or(""));
        logoutLoginButton_->setImageForState(UIImage::imageNamed("exit.png").get(), UIControlStateNormal);
    } else {
        fullNameLabel_->setText("");
        emailLabel_->setText("");
        logoutLoginButton_->setImageForState(UIImage::imageNamed("enter.png").get(), UIControlStateNormal);
    }
    rt::Ref<NSString> photo = account ? account->photo() : nullptr;
    rt::Ref<NSURL> photoURL = photo ? NSURL::URLWithString(photo.get()) : nullptr;
    // The avatar comes only from a web address: the account row's text came from VK.
    if (isWebAddress(photoURL.get())) {
        // The download holds only a weak reference, so a screen closed before it finishes is not
        // kept alive and the result is dropped.
        rt::Weak<SettingsViewController> weak(this);
        HttpRequest::requestWithURLCompleteBlock(photoURL.get(), [weak](HttpRequest* request) {
            rt::Ref<SettingsViewController> self = weak.lock();
            NSData* data = request->data();
            // A missing or empty body, or data that does not decode to an image, leaves the
            // current avatar in place.
            if (!self || !data || data->length() == 0) return;
            if (rt::Ref<UIImage> image = UIImage::imageWithData(data->span())) self->userAvatarImageView_->setImage(image.get());
        });
    }
    fullNameLabel_->setNeedsDisplay();
    emailLabel_->setNeedsDisplay();
}

// Picks a unit by size. Under 1023 bytes the count is shown as plain bytes. Otherwise it is
// shifted right by 10, dropping the remainder, and divided by 1024 at each step while it is at
// least 1023. Example: 5,000,000 bytes gives 4882 kB, which is not under 1023, so 4882/1024 =
// 4.77, shown as "4.8 MB".
std::string SettingsViewController::stringFromFileSize(uint64_t bytes) {
    if (bytes == 0) return "0";
    if (bytes < 1023) return std::to_string(bytes) + " bytes";
    double size = static_cast<double>(bytes >> 10);
    if (size < 1023) return printf1("%1.1f kB", size);
    size /= 1024;
    if (size < 1023) return printf1("%1.1f MB", size);
    size /= 1024;
    return printf1("%1.1f GB", size);
}

// Compares whole units of 1,000,000 bytes, so a maximum under one million bytes gives 0 rather
// than a division by zero. Example: 2.5e9 used of 8e9 gives 2500/8000 = 0.3125. The ratio is not
// clamped, so used above maximum gives more than 1.
float SettingsViewController::storageProgress(uint64_t usedBytes, uint64_t maximumBytes) {
    uint64_t used = usedBytes / 1000000;
    uint64_t maximum = maximumBytes / 1000000;
    if (maximum == 0) return 0;
    return static_cast<float>(used) / static_cast<float>(maximum);
}

// Rewrites the size text, the bar, the count of favourite songs (a nil list counts as 0) and the
// tagged quota label each time it runs.
void SettingsViewController::updateLocalStorageData() {
    LocalStorage* storage = LocalStorage::sharedInstance();
    uint64_t used = storage->totalSongsSize();
    totalSizeLabel_->setText(stringFromFileSize(used));
    totalSizeProgressBar_->setProgress(storageProgress(used, storage->maximumSongsSize()));
    rt::Ref<NSArray> favourites = Song::findAllFavoritesSongs();
    totalCountLabel_->setText(std::to_string(favourites ? favourites->count() : 0));
    if (auto* quota = rt::as<UILabel>(totalAudioStorageSizeCell_->viewWithTag(kQuotaLabelTag))) quota->setText("8.0 GB");
}

// Opens the VK profile only for a stored id made of decimal digits; a missing or other id does
// nothing. Example: id 12345 opens vkWebBase + "/id12345".
void SettingsViewController::openVKAtAccountPage() {
    std::optional<std::string> user = TunorinSettings::sharedInstance()->userId();
    if (!user || !vk::isDecimal(*user)) return;
    if (rt::Ref<NSURL> page = NSURL::URLWithString(tn::Configuration::current().vkWebBase + "/id" + *user))
        UIApplication::sharedApplication()->openURL(page.get());
}

// One section per inner list of cells_. This is 0 until viewDidLoad fills the list.
NSInteger SettingsViewController::numberOfSectionsInTableView(UITableView*) { return static_cast<NSInteger>(cells_.size()); }

rt::Ref<NSString> SettingsViewController::tableViewTitleForHeaderInSection(UITableView*, NSInteger section) {
    // A section outside kHeaders gets an empty title rather than an out-of-bounds read.
    if (section < 0 || section >= static_cast<NSInteger>(std::size(kHeaders))) return NSString::with("");
    return NSString::with(ScreenAlert::localized(kHeaders[section]));
}

NSInteger SettingsViewController::tableViewNumberOfRowsInSection(UITableView*, NSInteger section) {
    if (section < 0 || section >= static_cast<NSInteger>(cells_.size())) return 0;
    return static_cast<NSInteger>(cells_[static_cast<size_t>(section)].size());
}

// Returns the stored cell itself. A path outside cells_ gives nullptr, which
// tableViewDidSelectRowAtIndexPath then matches against no row.
UITableViewCell* SettingsViewController::tableViewCellForRowAtIndexPath(UITableView*, NSIndexPath* indexPath) {
    size_t section = static_cast<size_t>(indexPath->section());
    size_t row = static_cast<size_t>(indexPath->row());
    if (section >= cells_.size() || row >= cells_[section].size()) return nullptr;
    return cells_[section][row].get();
}

// Section 0 holds only the account row, 88 points tall to fit the 68-point avatar placed at y 10.
// The first storage row is 64 points to fit the bar at y 40. All other rows are 44.
CGFloat SettingsViewController::tableViewHeightForRowAtIndexPath(UITableView*, NSIndexPath* indexPath) {
    if (indexPath->section() == 0) return 88;
    if (indexPath->section() == 1 && indexPath->row() == 0) return 64;
    return 44;
}

// Footers are chosen by raw section number: the clear-all button under section 0, spacing under 1,
// the resume note under 4. Sections 2 and 3 have no footer.
UIView* SettingsViewController::tableViewViewForFooterInSection(UITableView*, NSInteger section) {
    switch (section) {
        case 0: return deleteAllAudioCell_.get();
        case 1: return changeUserCell_.get();
        case 4: return sendUsAResumeFooter_.get();
        default: return nullptr;
    }
}

// The height comes from the footer view's own frame, so it is changed in loadView. A section
// without a footer gets 0.
CGFloat SettingsViewController::tableViewHeightForFooterInSection(UITableView* table, NSInteger section) {
    UIView* footer = tableViewViewForFooterInSection(table, section);
    return footer ? footer->frame().size.height : 0;
}

// The kind travels as an int and is cast back to MakerComments::Kind. Only a posted sheet sends
// its text; a cancelled one is dropped.
void SettingsViewController::showCommentSheet(int kind, const std::string& text) {
    ComposeSheet::present(this, text, [kind](bool posted, const std::string& written) {
        if (posted) MakerComments::postComment(static_cast<MakerComments::Kind>(kind), written);
    });
}

// The action is found by comparing the tapped cell with the stored members, so moving a cell
// within cells_ keeps what it does. Compose sheets are used from system version 5.0 on, and
// earlier systems fall back to the mail helpers.
void SettingsViewController::tableViewDidSelectRowAtIndexPath(UITableView* table, NSIndexPath* indexPath) {
    table->deselectRowAtIndexPathAnimated(indexPath, true);
    UITableViewCell* cell = tableViewCellForRowAtIndexPath(table, indexPath);
    bool composeSheets = UIDevice::currentDevice()->isSystemVersionAtLeast("5.0");
    if (cell == aboutCell_.get() || cell == legalInfoCell_.get()) {
        rt::Ref<UIViewController> page;
        if (cell == aboutCell_.get()) {
            rt::Ref<IntroViewController> intro = IntroViewController::alloc();
            intro->initWithDelegate(this);
            page = intro;
        } else {
            rt::Ref<LegalInfoViewController> legal = LegalInfoViewController::alloc();
            legal->initWithDelegate(this);
            page = legal;
        }
        // Each page is wrapped in a navigation controller and presented from here. The page
        // reports back through the finished callbacks below, which dismiss it.
        rt::Ref<UINavigationController> navigation = UINavigationController::alloc();
        navigation->initWithRootViewController(page.get());
        presentViewControllerAnimatedCompletion(navigation.get(), true, nullptr);
    } else if (cell == feedbackCell_.get()) {
        if (composeSheets) {
            // The sheet is pre-filled with the system version, device model and app version,
            // followed by a blank line for the user's own text.
            std::string text = "iOS version: " + UIDevice::currentDevice()->systemVersion() + "\nDevice model: " +
                               UIDeviceHardware::platformString() + "\nTunorin version: " +
                               tn::Configuration::current().shortVersion + "\n\n";
            showCommentSheet(MakerComments::Feedback, text);
        } else {
            // From this screen: the content navigation controller already presents it and would
            // show nothing more.
            TunorinMailHelper::presentFeedbackModalOnController(this);
        }
    } else if (cell == sendUsAResumeCell_.get()) {
        if (composeSheets) {
            showCommentSheet(MakerComments::JobApplication,
                             ScreenAlert::localized("Пожалуйста напишите тут телефон, по которому наш HR может вам перезвонить."));
        } else {
            TunorinMailHelper::presentResumeMailModalOnController(this);
        }
    } else if (cell == howItWorksCell_.get()) {
        showTutorialVideo();
    }
}

void SettingsViewController::showTutorialVideo() {
    // Playback stops before the movie starts. The movie's end comes back through
    // settingsMovieCompleteSel to moviePlaybackComplete.
    ApplicationAudioService::sharedInstance()->stopPlaying();
    PromoMovie::present(this, this, settingsMovieCompleteSel);
}

void SettingsViewController::moviePlaybackComplete(NSNotification* notification) {
    PromoMovie::complete(this, this, notification);
}

void SettingsViewController::clearButtonTapped(NSObject*) {
    confirmOperation("Удалить все аудиозаписи сохраненные в телефоне?", OperationClear);
}

void SettingsViewController::logoutButtonTapped(NSObject*) {
    confirmOperation("Сменить текущего пользователя?", OperationLogout);
}

// Asks yes or no, with this controller as the alert's delegate. "No" is the cancel button at index
// 0 and "Yes" the one other button at index 1. The operation is stored for
// alertViewClickedButtonAtIndex to act on.
void SettingsViewController::confirmOperation(const std::string& question, Operation operation) {
    rt::Ref<UIAlertView> alert = UIAlertView::alloc();
    alert->initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles(
        ScreenAlert::localized("Тунорин"), ScreenAlert::localized(question), this, ScreenAlert::localized("Нет"),
        {ScreenAlert::localized("Да")});
    alert->show();
    currentOperation_ = operation;
}

// Only index 1, "Yes", acts. Logout blanks the account row, and the application delegate's logout
// runs only once this screen's dismissal has completed.
void SettingsViewController::alertViewClickedButtonAtIndex(UIAlertView*, NSInteger index) {
    if (index != 1) return;
    if (currentOperation_ == OperationLogout) {
        userAvatarImageView_->setImage(UIImage::imageNamed("no_avatar.png").get());
        fullNameLabel_->setText("");
        emailLabel_->setText("");
        dismissViewControllerAnimatedCompletion(true, [] { ScreenContext::logout(); });
    } else if (currentOperation_ == OperationClear) {
        LocalStorage::sharedInstance()->deleteAllSongs();
        Song::removeAllSongsFromFavorites();
        updateLocalStorageData();
    }
}

// Saves the setting on every change; only turning it on shows the notice.
void SettingsViewController::wifiSwitchChanged(NSObject*) {
    bool on = audioWifiSwitch_->isOn();
    TunorinSettings::sharedInstance()->setSyncAudioOnlyWithWiFi(on);
    if (on) ScreenAlert::show("Синхронизация", "Песни будут синхронизироваться только при включенном  Wi-Fi", "OK", {});
}

// Turning the switch on runs one song sync through a new task queue after the token check, and
// tells the user the option must also be enabled in the account settings. Turning it off clears
// the VK status. The setting is saved in both cases.
void SettingsViewController::transferToStatusSwitchChanged(NSObject*) {
    bool on = transferToStatusSwitch_->isOn();
    if (on) {
        VKAPIService::sharedInstance()->updateAccessTokenIfNeeded([] {
            rt::Ref<SimpleTaskQueue> queue = SimpleTaskQueue::alloc()->init();
            rt::Ref<VKSongsSyncTask> task = VKSongsSyncTask::alloc()->init();
            task->setDataSource(queue.get());
            queue->addOperation(task.get());
            queue->start();
        });
        ScreenAlert::show("Обновление статуса", "Эта опция должна быть включена в настройках аккаунта", "OK", {});
    } else {
        // Clearing the status changes the user's state: the token check comes first, as for
        // every such call.
        VKAPIService::sharedInstance()->updateAccessTokenIfNeeded([] {
            // Calls status.set with an empty text and the stored token; the response is ignored.
            rt::Ref<NSURL> url =
                vk::methodURL("status.set", {{"access_token", TunorinSettings::sharedInstance()->accessToken()}, {"text", ""}});
            HttpRequest::requestWithURLCompleteBlock(url.get(), [](HttpRequest*) {});
        });
    }
    TunorinSettings::sharedInstance()->setTransferPlayingSongToStatus(on);
}

// Both modal pages are dismissed from this controller, which presented their navigation
// controllers.
void SettingsViewController::introViewControllerDidFinished(UIViewController*) {
    dismissViewControllerAnimatedCompletion(true, nullptr);
}

void SettingsViewController::legalInfoViewControllerDidFinished(UIViewController*) {
    dismissViewControllerAnimatedCompletion(true, nullptr);
}
