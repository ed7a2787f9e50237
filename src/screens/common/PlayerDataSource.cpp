/*
 * Defines the five selectors declared in the header, each built from its runtime name and typed by
 * the argument and result shape it is sent with.
 */
#include "screens/common/PlayerDataSource.h"

namespace PlayerDataSource {

const rt::Sel<Song*(Song*, bool, int)> provideNextFromAudio("provideNextFromAudio:shuffle:repeatMode:");
const rt::Sel<Song*(Song*, bool, int)> providePrevFromAudio("providePrevFromAudio:shuffle:repeatMode:");
const rt::Sel<UIView*(Song*)> songCellForAudio("songCellForAudio:");
const rt::Sel<UIView*()> cellIconView("cellIconView");
const rt::Sel<void(UIView*)> audioCellIconViewTouchDown("audioCellIconViewTouchDown:");

}  // namespace PlayerDataSource
