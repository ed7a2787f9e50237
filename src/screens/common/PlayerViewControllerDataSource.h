// The contract between the player screen and the song list it walks: the list that the user
// played a song from answers the next and the previous song under the shuffle flag and the
// repeat mode, and the row that shows a song. Every song list adopts it and the player sends it;
// the player holds its data source without owning it. Main thread.
#pragma once

#include "platform/runtime/Runtime.h"

class Song;
class UITableViewCell;

namespace PlayerViewControllerDataSource {

// "provideNextFromAudio:shuffle:repeatMode:": the song after the player's song (repeat mode 0 off,
// 1 all, 2 single: the settings' RepeatMode, a 32-bit integer), or nil: stop. A song equal to the
// current one plays again from its start.
extern const rt::Sel<Song*(Song*, bool, int)> provideNextFromAudioShuffleRepeatMode;
// "providePrevFromAudio:shuffle:repeatMode:": the song before it, or nil.
extern const rt::Sel<Song*(Song*, bool, int)> providePrevFromAudioShuffleRepeatMode;
// "songCellForAudio:": the song cell on screen that shows the song in the list walked, or nil.
extern const rt::Sel<UITableViewCell*(Song*)> songCellForAudio;
// "PlayerViewControllerDataSource"
rt::Protocol* protocol();

}  // namespace PlayerViewControllerDataSource
