/*
 * Defines the selectors declared in the header and builds one runtime protocol for each group of
 * them. Each group's protocol() creates its protocol on the first call through a function-local
 * static, so later calls return the same registered object. A static ProtocolRegistrar per group
 * is constructed with that function during static initialization. makeProtocol takes any number of
 * typed selectors and registers them under one protocol name.
 */
#include "core/playback/ScreenServices.h"

#include "platform/runtime/Runtime.h"


namespace {

// A registered protocol of required instance methods.
template <class... S>
rt::Protocol* makeProtocol(const char* name, const S&... sels) {
    // Every method description is added between allocate and registerProtocol, so the protocol is
    // complete when it is registered.
    rt::Protocol* proto = rt::Protocol::allocate(name);
    (proto->addMethodDescription(sels, sels.types(), true, true), ...);
    rt::Protocol::registerProtocol(proto);
    return proto;
}

}  // namespace

namespace PlayerViewControllerProtocol {
// A selector string has one colon per argument: "setupWithAudio:autoplay:" takes the song and the
// flag, "audio" takes none.
const rt::Sel<void(Song*, bool)> setupWithAudioAutoplay("setupWithAudio:autoplay:");
const rt::Sel<Song*()> audio("audio");
const rt::Sel<void(NSObject*)> setDataSource("setDataSource:");
const rt::Sel<UIView*()> containerView("containerView");
rt::Protocol* protocol() {
    // C++ runs this initializer once, even with concurrent first calls, so the protocol is never
    // built or registered twice.
    static rt::Protocol* const p =
        makeProtocol("PlayerScreen", setupWithAudioAutoplay, audio, setDataSource, containerView);
    return p;
}
// Constructed at static initialization with the address of protocol(), not with its result.
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace PlayerViewControllerProtocol

namespace TunorinTabsViewControllerProtocol {
const rt::Sel<NSArray*()> controllers("controllers");
const rt::Sel<UIViewController*()> currentViewController("currentViewController");
// Same selector string as TunorinAppDelegateProtocol::animateFavoritesIcon; each namespace keeps
// its own Sel object and lists it in its own protocol.
const rt::Sel<void()> animateFavoritesIcon("animateFavoritesIcon");
rt::Protocol* protocol() {
    static rt::Protocol* const p = makeProtocol("TabsScreen", controllers, currentViewController, animateFavoritesIcon);
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace TunorinTabsViewControllerProtocol

namespace FavoritesViewControllerProtocol {
const rt::Sel<NSMutableArray*()> songsToPlay("songsToPlay");
rt::Protocol* protocol() {
    static rt::Protocol* const p = makeProtocol("FavoritesListScreen", songsToPlay);
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace FavoritesViewControllerProtocol

namespace SongCellsScreenProtocol {
const rt::Sel<NSArray*()> searchResultsVisibleCells("searchResultsVisibleCells");
const rt::Sel<NSArray*()> tableViewVisibleCells("tableViewVisibleCells");
rt::Protocol* protocol() {
    static rt::Protocol* const p = makeProtocol("SongCellsScreen", searchResultsVisibleCells, tableViewVisibleCells);
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace SongCellsScreenProtocol

namespace TunorinAppDelegateProtocol {
const rt::Sel<UINavigationController*()> contentNavigationController("contentNavigationController");
const rt::Sel<UIViewController*()> tabsViewController("tabsViewController");
const rt::Sel<bool(UIView*)> isVisibleSongCell("isVisibleSongCell:");
const rt::Sel<void()> animateFavoritesIcon("animateFavoritesIcon");
const rt::Sel<void()> logout("logout");
const rt::Sel<void()> applicationReady("applicationReady");
rt::Protocol* protocol() {
    // The six selectors above, in declaration order.
    static rt::Protocol* const p = makeProtocol("TunorinAppDelegate", contentNavigationController, tabsViewController,
                                                isVisibleSongCell, animateFavoritesIcon, logout, applicationReady);
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace TunorinAppDelegateProtocol

namespace LoginViewControllerDelegate {
// Takes the finished screen as its only argument, hence the single trailing colon.
const rt::Sel<void(UIViewController*)> loginViewControllerFinished("loginViewControllerFinished:");
rt::Protocol* protocol() {
    static rt::Protocol* const p = makeProtocol("LoginViewControllerDelegate", loginViewControllerFinished);
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace LoginViewControllerDelegate

namespace IntroViewControllerDelegate {
// Takes the intro screen; the protocol holds this one required method.
const rt::Sel<void(UIViewController*)> introViewControllerDidFinished("introViewControllerDidFinished:");
rt::Protocol* protocol() {
    static rt::Protocol* const p = makeProtocol("IntroViewControllerDelegate", introViewControllerDidFinished);
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace IntroViewControllerDelegate
