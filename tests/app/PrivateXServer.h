#pragma once

// A private X server (Xvfb: only a local socket, no network listener, no window manager) for the
// programs that need a real window system; made in main, before the QApplication.
#include "TestSupport.h"

#include <QApplication>
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

class PrivateXServer {
public:
    // Starts the server with a screen of each size in `screens` ("1280x800x24", or "1366x768x24 1024x600x24"
    // for two X screens) and points Qt at its first one; false (with a line on stderr) when it does not start.
    bool start(const char* screens)
    {
        QStringList arguments{QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp")};
        const QStringList sizes = QString::fromLatin1(screens).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (qsizetype i = 0; i < sizes.size(); ++i)
            arguments << QStringLiteral("-screen") << QString::number(i) << sizes[i];
        m_server.start(QStringLiteral("Xvfb"), arguments);
        if (!m_server.waitForStarted(10000)) {
            std::fprintf(stderr, "Xvfb did not start (scripts/setup installs it)\n");
            return false;
        }
        QByteArray display;
        while (!display.endsWith('\n') && m_server.waitForReadyRead(10000))
            display += m_server.readAllStandardOutput();
        if (display.trimmed().isEmpty()) {
            std::fprintf(stderr, "Xvfb gave no display\n");
            return false;
        }
        m_display = ":" + display.trimmed();
        qputenv("DISPLAY", m_display);
        qputenv("QT_QPA_PLATFORM", "xcb");
        qunsetenv("WAYLAND_DISPLAY");
        qunsetenv("XDG_CURRENT_DESKTOP");
        return true;
    }
    QByteArray display() const { return m_display; }
    ~PrivateXServer()
    {
        m_server.terminate();
        m_server.waitForFinished(5000);
    }

private:
    QProcess m_server;
    QByteArray m_display;
};

// A session bus of the program's own, so that what it posts there (a screen lock) reaches no other test
// program running at the same time; made in main, before the QApplication.
class PrivateSessionBus {
public:
    bool start()
    {
        m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        QByteArray address;
        while (!address.endsWith('\n') && m_daemon.waitForReadyRead(10000))
            address += m_daemon.readAllStandardOutput();
        if (address.trimmed().isEmpty()) {
            std::fprintf(stderr, "dbus-daemon gave no address (scripts/setup installs it)\n");
            return false;
        }
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.trimmed());
        return true;
    }
    ~PrivateSessionBus()
    {
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }

private:
    QProcess m_daemon;
};

// A program of the desktop (a window manager, a compositing manager) run on the private X server the
// test points Qt at; it ends with the object.
class DesktopProgram {
public:
    explicit DesktopProgram(const QString& program, const QStringList& arguments = {})
    {
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(program, arguments);
    }
    // False (with a line on stderr) when it did not start.
    bool started()
    {
        if (m_process.waitForStarted(10000))
            return true;
        std::fprintf(stderr, "%s did not start (scripts/setup installs it)\n", qPrintable(m_process.program()));
        return false;
    }
    ~DesktopProgram()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

private:
    QProcess m_process;
};

// The main of a test program on a private X server with `screens` ("1366x768x24"), and with a session bus
// of its own when `privateBus` says so: `run` runs the tests inside the application, which ends before the
// server.
inline int runOnPrivateXServer(int argc, char** argv, const char* screens, const std::function<int()>& run,
                               bool privateBus = false)
{
    const testing_support::OwnProcessDirectories directories;
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    PrivateSessionBus bus;
    if (privateBus && !bus.start())
        return 1;
    PrivateXServer xserver;
    if (!xserver.start(screens))
        return 1;
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Lumivo"));
    return run();
}
