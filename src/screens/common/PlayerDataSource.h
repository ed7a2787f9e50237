// The selectors by which the player screen asks the song list it walks (the runtime protocol
// "PlayerViewControllerDataSource", which the player declares): the next and the previous song
// under the shuffle flag and the repeat mode (0 off, 1 all, 2 single; nil: stop; the current song
// again: play it from its start), and the song cell on screen that shows a song. Selectors are
// interned by name and shape, so the lists answer the player's own. Main thread.
#pragma once

#include "platform/runtime/Runtime.h"

class Song;
class UIView;

namespace PlayerDataSource {

extern const rt::Sel<Song*(Song*, bool, int)> provideNextFromAudio;  // "provideNextFromAudio:shuffle:repeatMode:"
extern const rt::Sel<Song*(Song*, bool, int)> providePrevFromAudio;  // "providePrevFromAudio:shuffle:repeatMode:"
extern const rt::Sel<UIView*(Song*)> songCellForAudio;               // "songCellForAudio:"

// What the player asks of that cell: its star icon, and a touch on it.
extern const rt::Sel<UIView*()> cellIconView;                    // "cellIconView"
extern const rt::Sel<void(UIView*)> audioCellIconViewTouchDown;  // "audioCellIconViewTouchDown:"

}  // namespace PlayerDataSource
