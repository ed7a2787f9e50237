/*
 * Chooses layout values by screen size, taking any main-screen height of at least 568 points as
 * the 4-inch screen.
 */
#include "screens/common/ScreenLayout.h"

#include "platform/uikit/UIScreen.h"

bool ScreenLayout::isFourInchScreen() {
    return UIScreen::mainScreen()->bounds().size.height >= kTallScreenHeight;
}

CGFloat ScreenLayout::pick(CGFloat shortValue, CGFloat tallValue) {
    return isFourInchScreen() ? tallValue : shortValue;
}
