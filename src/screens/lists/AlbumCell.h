// The album row of the song lists, and the all / downloaded switch of the album screen: the two
// objects of the interface file "AlbumCell" (the cell first, the switch view second; in the
// switch, tags 10 and 11 are the all and downloaded buttons, 12 and 13 their titles).
// Main thread.
#pragma once

#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSIndexPath.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableViewCell.h"

class AlbumCell : public UITableViewCell {
    TN_DECLARE_CLASS(AlbumCell, UITableViewCell)
public:
    // Refused: an album cell is made by its interface file's builder.
    AlbumCell* initWithCoder(NSCoder* coder) override;

    static constexpr const char* kNibName = "AlbumCell";
    static constexpr const char* kReuseIdentifier = "AlbumCell";
    static constexpr long kAllButtonTag = 10;
    static constexpr long kDownloadedButtonTag = 11;
    static constexpr long kAllTitleTag = 12;
    static constexpr long kDownloadedTitleTag = 13;

    // The first and the second object of the interface file.
    static rt::Ref<AlbumCell> cell();
    static rt::Ref<UIView> segmentView();
    // A new album row showing the title of albums[row] (empty beyond the albums).
    static rt::Ref<AlbumCell> cellForRowOfAlbums(NSArray* albums, NSInteger row);

    // Odd rows white, even rows on "gray_row_bg".
    void willDisplayedWithIndexPath(NSIndexPath* indexPath);

    // Not retained: the cell's content view holds it.
    UILabel* albumLabel() const { return albumLabel_.lock().get(); }
    void setAlbumLabel(UILabel* label) { albumLabel_ = label; }

private:
    rt::Weak<UILabel> albumLabel_;
};
