#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/ScratchFolder.h"

// The window tests need a QApplication; without a display they draw offscreen. Everything Qt and
// the window keep per user (settings, caches, the runtime folder) goes into a folder of this run,
// never into the user's own.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const scratch::Folder home("skymont-gui");
    // HOME too: the file dialog opens in the user's documents on a first start.
    for (const char* name :
         {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"})
        ::setenv(name, home.Path().c_str(), 1);
    int status = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    return status;
}
