/*
 * Registers a builder with UINib for each of the three placeholder names, so loading one yields a
 * single fresh cell. Every cell shares the plain 320 by 44 frame with no selection highlight; the
 * two spinner cells add a gray spinner centred in the content view, already animating, and found
 * again by its tag.
 */
#include "screens/common/CommonCells.h"

#include "platform/foundation/NSBundle.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINib.h"
#include "platform/uikit/UITableViewCell.h"

namespace {

constexpr CGFloat kCellWidth = 320;
constexpr CGFloat kCellHeight = 44;

rt::Ref<UITableViewCell> plainCell(const std::string& identifier) {
    rt::Ref<UITableViewCell> cell = UITableViewCell::cellWithStyle(UITableViewCellStyleDefault, identifier);
    cell->setFrame(CGRectMake(0, 0, kCellWidth, kCellHeight));
    cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
    return cell;
}

// The spinner is centred at 160, 22, half of the fixed frame; it starts animating here, so a shown
// row spins without being told.
rt::Ref<UITableViewCell> spinnerCell(const std::string& identifier) {
    rt::Ref<UITableViewCell> cell = plainCell(identifier);
    rt::Ref<UIActivityIndicatorView> spinner = UIActivityIndicatorView::alloc();
    spinner->initWithActivityIndicatorStyle(UIActivityIndicatorViewStyleGray);
    spinner->setCenter(CGPointMake(kCellWidth / 2, kCellHeight / 2));
    spinner->setTag(CommonCells::kSpinnerTag);
    spinner->startAnimating();
    cell->contentView()->addSubview(spinner.get());
    return cell;
}

// The operation-progress file builds a cell whose reuse identifier is ProgressViewCellIdentifier,
// not its own name, so lists dequeue it under that identifier.
std::vector<rt::Ref<NSObject>> buildOperationProgressCell(NSObject*) {
    return {spinnerCell(CommonCells::kProgressViewCellIdentifier)};
}

std::vector<rt::Ref<NSObject>> buildActivityIndicatorCell(NSObject*) {
    return {spinnerCell(CommonCells::kActivityIndicatorCell)};
}

std::vector<rt::Ref<NSObject>> buildPushSearchButtonCell(NSObject*) {
    rt::Ref<UITableViewCell> cell = plainCell(CommonCells::kPushSearchButtonCell);
    UILabel* label = cell->textLabel();
    label->setText(NSLocalizedString("Нажмите «Поиск», чтобы искать во ВКонтакте", "")->utf8());
    label->setTextAlignment(NSTextAlignmentCenter);
    label->setTextColor(UIColor::grayColor());
    label->setFont(UIFont::systemFontOfSize(14).get());
    return {cell};
}

// Each registration ties a file name to its builder; every builder ignores its argument.
const UINib::Registration kOperationProgress(CommonCells::kOperationProgressCell, &buildOperationProgressCell);
const UINib::Registration kActivityIndicator(CommonCells::kActivityIndicatorCell, &buildActivityIndicatorCell);
const UINib::Registration kPushSearchButton(CommonCells::kPushSearchButtonCell, &buildPushSearchButtonCell);

}  // namespace
