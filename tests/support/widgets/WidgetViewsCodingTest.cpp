// The widgets' views are made in code only: an archive holding one is refused, as the view would
// come back without the parts its initialiser makes.
#include "support/widgets/compose/ComposeBackgroundView.h"
#include "support/widgets/compose/ComposeRuledView.h"
#include "support/widgets/compose/ComposeSheetView.h"
#include "support/widgets/compose/ComposeTextView.h"
#include "support/widgets/confirmbutton/ConfirmButton.h"
#include "support/widgets/marquee/DAZaveviZoro.h"
#include "support/widgets/progresshud/ProgressHUD.h"
#include "support/widgets/progresshud/RoundProgressView.h"
#include "support/widgets/pullrefresh/PullRefreshControl.h"

#include "WidgetTesting.h"

#include <gtest/gtest.h>

TEST(WidgetViewsCodingTest, ViewsMadeInCodeOnlyAreRefusedByArchives) {
    tn_test::expectRefusedByArchives({ComposeBackgroundView::staticClass(), ComposeRuledView::staticClass(),
                                      ComposeSheetView::staticClass(), ComposeTextView::staticClass(),
                                      ConfirmButton::staticClass(), DAZaveviZoro::staticClass(), ProgressHUD::staticClass(),
                                      RoundProgressView::staticClass(), PullRefreshControl::staticClass()});
}
