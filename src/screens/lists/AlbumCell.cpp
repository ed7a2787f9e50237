/*
 * Builds in code the two objects of the "AlbumCell" interface file and registers that builder
 * under the file's name. The list code then fetches them through NibObjects: the cell as the first
 * object and the switch strip as the second. The album screen finds the switch's buttons and
 * titles by their tags. Each album row gets its title from the album list and a background that
 * alternates with its row.
 */
#include "screens/lists/AlbumCell.h"

#include "core/model/Album.h"
#include "platform/foundation/NSBundle.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UINib.h"
#include "screens/common/NibObjects.h"
#include "screens/lists/SongCell.h"

namespace {

// Makes one title of the switch: a centred bold 13-point label that ignores touches, so a tap on
// it reaches the button beneath. Its alpha shows the selection: 1 for the chosen half, 0.37 for
// the other.
rt::Ref<UILabel> segmentTitle(const char* text, CGRect frame, long tag, CGFloat alpha) {
    rt::Ref<UILabel> label = UIView::make<UILabel>(frame);
    label->setText(NSLocalizedString(text, "")->utf8());
    label->setTextAlignment(NSTextAlignmentCenter);
    label->setFont(UIFont::boldSystemFontOfSize(13).get());
    label->setTextColor(UIColor::colorWithWhiteAlpha(0.2, 1).get());
    label->setBackgroundColor(UIColor::clearColor());
    label->setUserInteractionEnabled(false);
    label->setTag(tag);
    label->setAlpha(alpha);
    return label;
}

// Makes one half of the switch: a custom button whose normal image shows its state. The tag lets
// the album screen find it in the strip.
rt::Ref<UIButton> segmentButton(const char* image, CGRect frame, long tag) {
    rt::Ref<UIButton> button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setFrame(frame);
    button->setImageForState(UIImage::imageNamed(image).get(), UIControlStateNormal);
    button->setTag(tag);
    return button;
}

// The cell: the album's title beside a folder mark, a chevron at the right. The switch: two
// halves of 150 x 32 on a light strip 320 x 44, the all-songs half selected.
std::vector<rt::Ref<NSObject>> buildAlbumCell(NSObject*) {
    // The builder ignores its owner; each run makes a fresh cell and a fresh strip.
    rt::Ref<AlbumCell> cell = AlbumCell::alloc();
    cell->initWithStyleReuseIdentifier(UITableViewCellStyleDefault, AlbumCell::kReuseIdentifier);
    cell->setFrame(CGRectMake(0, 0, 320, 55));
    rt::Ref<UIImageView> folder = UIImageView::alloc();
    folder->initWithImage(UIImage::imageNamed("folder.png").get());
    folder->setFrame(CGRectMake(12, 12, 32, 32));
    cell->contentView()->addSubview(folder.get());
    rt::Ref<UILabel> title = UIView::make<UILabel>(CGRectMake(55, 17, 230, 21));
    title->setFont(UIFont::boldSystemFontOfSize(16).get());
    title->setBackgroundColor(UIColor::clearColor());
    cell->contentView()->addSubview(title.get());
    // The cell keeps only a weak link to its title; the content view's subview list keeps the
    // label alive.
    cell->setAlbumLabel(title.get());
    rt::Ref<UIImageView> chevron = UIImageView::alloc();
    chevron->initWithImage(UIImage::imageNamed("disclosure").get());
    // 27.5 is half the 55-point row height, so the chevron is centred vertically.
    chevron->setCenter(CGPointMake(300, 27.5));
    cell->contentView()->addSubview(chevron.get());

    // Under the list's search bar.
    rt::Ref<UIView> segment = UIView::make(CGRectMake(0, 44, 320, 44));
    segment->setBackgroundColor(UIColor::colorWithWhiteAlpha(0.97, 1).get());
    // Only the width follows the parent; the strip keeps its 44-point height.
    segment->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    segment->addSubview(segmentButton("show_all_songs_selected", CGRectMake(8, 6, 150, 32), AlbumCell::kAllButtonTag).get());
    segment->addSubview(segmentButton("show_only_favs", CGRectMake(162, 6, 150, 32), AlbumCell::kDownloadedButtonTag).get());
    segment->addSubview(segmentTitle("Все песни", CGRectMake(38, 6, 120, 32), AlbumCell::kAllTitleTag, 1.0).get());
    segment->addSubview(segmentTitle("Скачанные", CGRectMake(192, 6, 120, 32), AlbumCell::kDownloadedTitleTag, 0.37).get());
    // The order is fixed: cell() reads object 0 and segmentView() reads object 1.
    return {cell, segment};
}

// A static registration: the builder is known under kNibName before any list asks for the file.
const UINib::Registration kAlbumCellFile(AlbumCell::kNibName, &buildAlbumCell);

}  // namespace

// Registers the display hook under the shared list selector, so the table delegate's respond-check
// reaches it.
TN_DEFINE_CLASS(AlbumCell) { b.method<&AlbumCell::willDisplayedWithIndexPath>(ListCellSel::willDisplayedWithIndexPath); }

AlbumCell* AlbumCell::initWithCoder(NSCoder* coder) {
    // Any unarchiving is refused; only the registered builder makes this cell.
    return refuseArchive(coder, "an album cell is made by its interface file's builder");
}

rt::Ref<AlbumCell> AlbumCell::cell() { return NibObjects::firstObject<AlbumCell>(kNibName); }

rt::Ref<UIView> AlbumCell::segmentView() { return NibObjects::objectAt<UIView>(kNibName, 1); }

// A nil list or a row outside 0..count-1 leaves the label as built. A non-Album element, or an
// album with no title, gives an empty text.
rt::Ref<AlbumCell> AlbumCell::cellForRowOfAlbums(NSArray* albums, NSInteger row) {
    rt::Ref<AlbumCell> made = cell();
    if (albums && row >= 0 && row < static_cast<NSInteger>(albums->count())) {
        auto* album = dynamic_cast<Album*>(albums->objectAtIndex(static_cast<NSUInteger>(row)));
        rt::Ref<NSString> title = album ? album->title() : nullptr;
        made->albumLabel()->setText(title ? title->utf8() : "");
    }
    return made;
}

void AlbumCell::willDisplayedWithIndexPath(NSIndexPath* indexPath) {
    // Alternates by parity: rows 1, 3, 5 get plain white with no background view. Rows 0, 2, 4,
    // and a nil index path, get a clear colour over the "gray_row_bg" image.
    if (indexPath && indexPath->row() % 2 == 1) {
        setBackgroundView(nullptr);
        setBackgroundColor(UIColor::whiteColor());
        return;
    }
    setBackgroundColor(UIColor::clearColor());
    rt::Ref<UIImageView> background = UIImageView::alloc();
    background->initWithImage(UIImage::imageNamed("gray_row_bg").get());
    setBackgroundView(background.get());
}
