// Runs the window's tests on Qt's offscreen platform, under the real application object.

#include "TrelvanApplication.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    static int qtArgc = 1;
    static char name[] = "trelvan_ui_tests";
    static char* qtArgv[] = {name, nullptr};
    TTrelvanApplication application(qtArgc, qtArgv);
    return RUN_ALL_TESTS();
}
