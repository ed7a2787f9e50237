// What the application changes on every navigation controller and navigation bar of the
// process, installed once: navigation controllers never rotate and stay portrait; bars draw the
// "top_bar.png" image over their whole rectangle; and a bar can take a background image as a
// tagged image view behind its other subviews, where it cannot take one per bar metrics.
// Main thread.
#pragma once

#include "platform/runtime/Runtime.h"

class UIImage;
class UINavigationBar;

namespace navigation_categories {

// Installs the methods on the platform's classes; later calls do nothing.
void install();

}  // namespace navigation_categories

// UINavigationBar(UINavigationBar_UIImageView)
namespace UINavigationBar_UIImageView {
// With an image: an image view of the bar's size with the tag, behind every other subview.
void setBackgroundImageWithTag(UINavigationBar* bar, UIImage* image, NSInteger tag);
// Sends the subview with the tag behind the others again.
void resetBackground(UINavigationBar* bar, NSInteger tag);
}  // namespace UINavigationBar_UIImageView
