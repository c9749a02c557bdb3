#ifdef LUMIVO_GUI_TESTS
#include "platform/GuiApplication.h"
#endif

#include "TestSupport.h"

#include "platform/Console.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv)
{
    const testing_support::OwnProcessDirectories directories;

#ifdef LUMIVO_GUI_TESTS
    // Views render offscreen, without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    // Tests capture the console's lines as a file that they read at once.
    platform::ConsoleOutput::writeInCallerForTesting();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
