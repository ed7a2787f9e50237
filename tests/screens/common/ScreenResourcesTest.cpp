/*
 * Checks the screen images by name: each listed image loads with a non-zero size, a missing name
 * yields no image and an image view built from it shows none. It also checks that ScreenLayout
 * follows the main screen's height.
 */
#include "platform/graphics/GraphicsTesting.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIKit.h"
#include "screens/common/ScreenLayout.h"

#include <gtest/gtest.h>

#include <string>

// The images the song lists, their cells and the star flight name, drawn for the resources.
TEST(ScreenResourcesTest, NamedListImagesLoad) {
    // Two names carry a ".png" ending, so both forms of name are looked up.
    for (const char* name :
         {"star", "star_active", "star_empty", "star_full", "star_downloading", "star_error", "settingsButton",
          "navBarBg", "edit_btn", "disclosure", "cellBg", "gray_row_bg", "no_avatar", "nav_bar_back_button",
          "show_all_songs", "show_all_songs_selected", "show_only_favs", "show_only_favs_selected", "folder.png",
          "file.png", "spinner_gray", "spinner_blue", "speaker"}) {
        rt::Ref<UIImage> image = UIImage::imageNamed(name);
        ASSERT_TRUE(image) << name;
        EXPECT_GT(image->size().width, 0) << name;
        EXPECT_GT(image->size().height, 0) << name;
    }
}

TEST(ScreenResourcesTest, MissingImageShowsNothing) {
    EXPECT_FALSE(UIImage::imageNamed("no_such_screen_image"));
    rt::Ref<UIImageView> view = UIImageView::alloc();
    view->initWithImage(UIImage::imageNamed("no_such_screen_image").get());
    EXPECT_FALSE(view->image());
}

TEST(ScreenResourcesTest, ScreenLayoutFollowsTheMainScreenHeight) {
    struct Case {
        CGFloat height;
        bool tall;
        CGFloat picked;
    };
    // A height of 480 is not four-inch and picks the first value; 568 is four-inch and picks the
    // second.
    for (Case c : {Case{480, false, 1}, Case{568, true, 2}}) {
        UIScreen::setMainScreenHeight(c.height);
        EXPECT_EQ(ScreenLayout::isFourInchScreen(), c.tall);
        EXPECT_EQ(ScreenLayout::pick(1, 2), c.picked);
    }
    // Puts the main screen back at 480 so later tests start from the first case's height.
    UIScreen::setMainScreenHeight(480);
}
