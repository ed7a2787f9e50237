// The process-wide network-activity flag (the status bar's spinning indicator on the platform).
// One flag, not a count: whoever shows it last or hides it last wins. Any thread may set and
// read it; the user interface layer listens to show it.
#pragma once

#include <functional>

namespace NetworkActivityIndicator {

void setVisible(bool visible);
bool isVisible();

// Told of every change, on the thread that made it; nil stops the telling.
void setListener(std::function<void(bool visible)> listener);

}  // namespace NetworkActivityIndicator
