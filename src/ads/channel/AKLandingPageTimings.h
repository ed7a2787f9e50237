// The landing page's timings in a slot's statistics, which the browser's and the web app's
// delegates share: "plpl" runs from the first load's start to its finish, then "plpd" while the
// page is shown. Main thread.
#pragma once

class AKAdSlot;

namespace AKLandingPageTimings {

void pageDidStartLoad(AKAdSlot* slot);
void pageDidFinishLoad(AKAdSlot* slot);

}  // namespace AKLandingPageTimings
