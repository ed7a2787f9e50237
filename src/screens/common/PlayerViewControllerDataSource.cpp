/*
 * Defines the three data-source selectors and builds the "PlayerViewControllerDataSource" runtime
 * protocol from them, with all three as required instance methods.
 */
#include "screens/common/PlayerViewControllerDataSource.h"

#include "screens/common/ScreenProtocols.h"

namespace PlayerViewControllerDataSource {

const rt::Sel<Song*(Song*, bool, int)> provideNextFromAudioShuffleRepeatMode(
    "provideNextFromAudio:shuffle:repeatMode:");
const rt::Sel<Song*(Song*, bool, int)> providePrevFromAudioShuffleRepeatMode(
    "providePrevFromAudio:shuffle:repeatMode:");
const rt::Sel<UITableViewCell*(Song*)> songCellForAudio("songCellForAudio:");

rt::Protocol* protocol() {
    // The function-local static builds the protocol on the first call only. If another library
    // registered the name first, makeProtocol returns that library's protocol.
    static rt::Protocol* const p =
        ScreenProtocols::makeProtocol("PlayerViewControllerDataSource", provideNextFromAudioShuffleRepeatMode,
                                      providePrevFromAudioShuffleRepeatMode, songCellForAudio);
    return p;
}

}  // namespace PlayerViewControllerDataSource
