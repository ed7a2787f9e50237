// What the music core, the screens and the application delegate say to each other through the
// runtime: the operations of the screens that the core and the start-up call (the full-screen
// player, the tab container, the song lists) and the operations of the application delegate
// that the screens and the core call. Each is a set of typed selectors under the names the
// screens and the delegate give their methods, with a runtime protocol that they adopt; the
// screens (a higher layer) register their methods under these selectors, so the core calls them
// without knowing their classes. A message to an object that lacks the method is a programming
// error (the runtime raises), as on the platform.
//
// Main thread only, as every screen is.
#pragma once

#include "platform/foundation/NSString.h"
#include "platform/runtime/Runtime.h"

class NSArray;
class NSMutableArray;
class Song;
class UINavigationController;
class UIView;
class UIViewController;

// Posted by the player screen on the main thread, object the `Song`: it loaded a song / it left one.
inline constinit rt::StringConstant APTrackStartedNotification{"APTrackStartedNotification"};
inline constinit rt::StringConstant APTrackFinishedNotification{"APTrackFinishedNotification"};
// Posted by the application delegate on the main thread when sign-in has finished (no object).
inline constinit rt::StringConstant UserLoggedInNotification{"UserLoggedInNotification"};

// The one full-screen player screen (the screens' PlayerViewController, a view controller).
namespace PlayerViewControllerProtocol {
// "setupWithAudio:autoplay:": loads the song and plays it when asked; with nil, stops and drops
// the audio player, resets the controls and keeps the current song.
extern const rt::Sel<void(Song*, bool)> setupWithAudioAutoplay;
// "audio": the song loaded in the player (nil before the first).
extern const rt::Sel<Song*()> audio;
// "setDataSource:": the song list that gives the next and previous songs (not retained).
extern const rt::Sel<void(NSObject*)> setDataSource;
// "containerView": the screen's inner view, moved by the presentation.
extern const rt::Sel<UIView*()> containerView;
// "PlayerScreen"
rt::Protocol* protocol();
}  // namespace PlayerViewControllerProtocol

// The tab container (the screens' TunorinTabsViewController, a view controller).
namespace TunorinTabsViewControllerProtocol {
// "controllers": the four tab navigation controllers in tab order; index 1 is the favourites tab.
extern const rt::Sel<NSArray*()> controllers;
// "currentViewController": the top view controller of the selected tab.
extern const rt::Sel<UIViewController*()> currentViewController;
// "animateFavoritesIcon": pulses the favourites tab's overlay.
extern const rt::Sel<void()> animateFavoritesIcon;
// "TabsScreen"
rt::Protocol* protocol();
}  // namespace TunorinTabsViewControllerProtocol

// The favourites list (the screens' FavoritesViewController adopts this protocol; adopting it
// is what makes a screen the favourites list).
namespace FavoritesViewControllerProtocol {
// "songsToPlay": the screen's playing order, Song objects, possibly empty.
extern const rt::Sel<NSMutableArray*()> songsToPlay;
// "FavoritesListScreen"
rt::Protocol* protocol();
}  // namespace FavoritesViewControllerProtocol

// The song lists on which a song cell counts as visible (the screens' SongsViewController and
// FriendSongsViewController adopt this protocol, their subclasses with them).
namespace SongCellsScreenProtocol {
// "searchResultsVisibleCells": the visible cells of the search results table (empty or nil
// while it shows none).
extern const rt::Sel<NSArray*()> searchResultsVisibleCells;
// "tableViewVisibleCells": the visible cells of the screen's own table.
extern const rt::Sel<NSArray*()> tableViewVisibleCells;
// "SongCellsScreen"
rt::Protocol* protocol();
}  // namespace SongCellsScreenProtocol

// The application delegate's services (TunorinAppDelegate), reached through the shared
// application's delegate. Its window is UIApplicationDelegate::window.
namespace TunorinAppDelegateProtocol {
extern const rt::Sel<UINavigationController*()> contentNavigationController;  // "contentNavigationController"
extern const rt::Sel<UIViewController*()> tabsViewController;                 // "tabsViewController"
extern const rt::Sel<bool(UIView*)> isVisibleSongCell;                        // "isVisibleSongCell:"
extern const rt::Sel<void()> animateFavoritesIcon;                            // "animateFavoritesIcon"
extern const rt::Sel<void()> logout;                                          // "logout"
extern const rt::Sel<void()> applicationReady;                                // "applicationReady"
// "TunorinAppDelegate"
rt::Protocol* protocol();
}  // namespace TunorinAppDelegateProtocol

// The sign-in screen tells the delegate that sign-in and the first synchronisation have ended.
namespace LoginViewControllerDelegate {
extern const rt::Sel<void(UIViewController*)> loginViewControllerFinished;  // "loginViewControllerFinished:"
rt::Protocol* protocol();
}  // namespace LoginViewControllerDelegate

// The intro screen's done button.
namespace IntroViewControllerDelegate {
extern const rt::Sel<void(UIViewController*)> introViewControllerDidFinished;  // "introViewControllerDidFinished:"
rt::Protocol* protocol();
}  // namespace IntroViewControllerDelegate
