// The main of every test executable: the runtime is bootstrapped before any test runs, as the
// program's own main does.
#include "platform/runtime/Bootstrap.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    rt::bootstrap();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
