// The compose sheet titled "VK" in which the user writes a comment for the maker, presented
// animated on a screen; `done` hears whether the user posted and the text. Main thread only.
#pragma once

#include <functional>
#include <string>

class UIViewController;

namespace ComposeSheet {

using Done = std::function<void(bool posted, const std::string& text)>;

// Presents the sheet with the text.
void present(UIViewController* presenter, const std::string& text, Done done);

}  // namespace ComposeSheet
