/*
 * Builds the song lists' cells. Each function first asks the table for a reusable cell by
 * identifier and makes a new one only when none comes back. The placeholder functions fill an
 * empty or loading list with a fixed number of blank rows and put a spinner on the third.
 */
#include "screens/lists/UITableViewControllerUtils.h"

#include "core/model/Song.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "screens/common/CommonCells.h"
#include "screens/common/NibObjects.h"
#include "screens/lists/SongCell.h"

namespace UITableViewControllerUtils {

// Ignores the table and the section: every placeholder list has kPlaceholderRows rows.
NSInteger tableViewNumberOfRowsInSection(UITableView*, NSInteger) { return kPlaceholderRows; }

rt::Ref<UITableViewCell> tableViewCellForRowAtIndexPathLoading(UITableView* tableView, const NSIndexPath* indexPath,
                                                               bool loading) {
    rt::Ref<UITableViewCell> cell;
    // Row index 2 is the third row. Without loading, it is a blank row like the others.
    if (indexPath->row() == 2 && loading) {
        cell = tableView->dequeueReusableCellWithIdentifier(CommonCells::kProgressViewCellIdentifier);
        // The spinner cell comes from the nib when none can be reused. If the nib yields nothing,
        // the function returns nil.
        if (!cell) cell = NibObjects::firstObject<UITableViewCell>(CommonCells::kOperationProgressCell);
    } else {
        cell = tableView->dequeueReusableCellWithIdentifier(kClearCellIdentifier);
        if (!cell) cell = UITableViewCell::cellWithStyle(UITableViewCellStyleDefault, kClearCellIdentifier);
    }
    // Set on reused cells too, so a placeholder row never highlights when tapped.
    if (cell) cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
    return cell;
}

rt::Ref<UIImage> folderIcon() { return UIImage::imageNamed("folder.png"); }
rt::Ref<UIImage> fileIcon() { return UIImage::imageNamed("file.png"); }

rt::Ref<UITableViewCell> tableViewCellForAudio(UITableView* tableView, Song* song) {
    rt::Ref<UITableViewCell> reused = tableView->dequeueReusableCellWithIdentifier(SongCell::kReuseIdentifier);
    // A reused cell that is not a SongCell becomes nil here and is replaced by a new song cell.
    rt::Ref<SongCell> cell(dynamic_cast<SongCell*>(reused.get()));
    if (!cell) cell = SongCell::songCell();
    cell->setupWithSong(song);
    return cell;
}

rt::Ref<UITableViewCell> tableViewCellForFolder(UITableView* tableView, const std::string& title) {
    rt::Ref<UITableViewCell> cell = tableView->dequeueReusableCellWithIdentifier(kFolderCellIdentifier);
    if (!cell) cell = UITableViewCell::cellWithStyle(UITableViewCellStyleSubtitle, kFolderCellIdentifier);
    // Accessory and icon are set on every call, not only on creation, so a reused cell always gets
    // them.
    cell->setAccessoryType(UITableViewCellAccessoryDisclosureIndicator);
    cell->imageView()->setImage(folderIcon().get());
    cell->textLabel()->setText(title);
    return cell;
}

rt::Ref<UITableViewCell> tableViewCellForMessage(UITableView* tableView, const std::string& text) {
    rt::Ref<UITableViewCell> cell = tableView->dequeueReusableCellWithIdentifier(kMessageCellIdentifier);
    if (!cell) cell = UITableViewCell::cellWithStyle(UITableViewCellStyleSubtitle, kMessageCellIdentifier);
    cell->textLabel()->setText(text);
    cell->textLabel()->setTextColor(UIColor::blackColor());
    // A reused subtitle cell may still hold an older detail text, and a reused label an older
    // colour; both are reset here.
    if (cell->detailTextLabel()) cell->detailTextLabel()->setText("");
    return cell;
}

}  // namespace UITableViewControllerUtils
