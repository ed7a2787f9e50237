// The download-all chain's steps that the songs screen (with its album subclass) and the
// download-all screen share: which song comes next, the songs the run has tried, the check that
// ends a run when the store is full, the hand-over of a run to the screen now shown, and the
// stored share of the user's list. Each screen keeps its own running flag and display.
//
// A run hops from screen to screen as they take it over, so the songs it has tried belong to the
// run, not to a screen: one memory for the process, emptied when a screen starts a new run.
// Main thread only.
#pragma once

#include "platform/runtime/Runtime.h"

class HttpRequestState;
class NSData;
class SongTransfer;

namespace DownloadAllRun {

// Starting and moving runs
// A new run: no song has been tried yet.
void beginRun();
// Starts the download-all transfer of the first of the user's songs without a file that has no
// unfinished transfer, has a remote address and has not been tried in this run, observed by
// `observer`. Answers whether one started.
bool startNextSong(NSObject* observer);
// Moves every transfer observed by a download-all screen to `taker`. Answers whether any moved.
bool takeOverRuns(NSObject* taker);
// Whether the object runs download-all chains: a songs screen (album screen included) or a
// download-all screen.
bool isDownloadAllOwner(NSObject* observer);

// A finished transfer
// Stops observing the transfer (an abort reports its end twice) and answers whether its whole
// body found no room in the store, so that every next song would fare no better.
bool finishedWithoutRoom(NSObject* observer, SongTransfer* transfer, NSData* data, HttpRequestState* state);

// What is shown
// The stored share of the user's list, 0 to 1 (1 for an empty or missing list).
float progressForFavorites();

}  // namespace DownloadAllRun
