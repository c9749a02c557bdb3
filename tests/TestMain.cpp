#include <gtest/gtest.h>

#include <QCoreApplication>
#ifdef LUMIVO_GUI_TESTS
#include <QApplication>
#endif
#include <QTemporaryDir>

int main(int argc, char** argv)
{
    // Every test process keeps its settings, state and usage signals in directories of its own.
    QTemporaryDir configHome;
    QTemporaryDir stateHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
    qputenv("XDG_STATE_HOME", stateHome.path().toUtf8());
    qunsetenv("LUMIVO_MACHINE");
    qunsetenv("LUMIVO_SIM_TRACE");

#ifdef LUMIVO_GUI_TESTS
    // Views render offscreen, without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
