// The cells the song lists share: the song cell of a song, and the placeholder rows of an empty
// list; two generic rows (a folder, a message) kept for callers outside the screens. Class
// operations only; main thread.
#pragma once

#include "platform/graphics/UIImage.h"
#include "platform/uikit/UITableView.h"

#include <string>

class Song;

namespace UITableViewControllerUtils {

inline constexpr const char* kClearCellIdentifier = "ClearCellIdentifier";
inline constexpr const char* kFolderCellIdentifier = "DSFolderCell";
inline constexpr const char* kMessageCellIdentifier = "DSMessageCell";
// The placeholder rows of an empty list.
inline constexpr NSInteger kPlaceholderRows = 7;

NSInteger tableViewNumberOfRowsInSection(UITableView* tableView, NSInteger section);
// Row 2 while loading: the "OperationProgressCell" spinner; every other row blank; never selectable.
rt::Ref<UITableViewCell> tableViewCellForRowAtIndexPathLoading(UITableView* tableView, const NSIndexPath* indexPath,
                                                               bool loading);
rt::Ref<UIImage> folderIcon();
rt::Ref<UIImage> fileIcon();
// A reused or new "SongCellIdentifier" cell, set up for the song.
rt::Ref<UITableViewCell> tableViewCellForAudio(UITableView* tableView, Song* song);
rt::Ref<UITableViewCell> tableViewCellForFolder(UITableView* tableView, const std::string& title);
rt::Ref<UITableViewCell> tableViewCellForMessage(UITableView* tableView, const std::string& text);

}  // namespace UITableViewControllerUtils
