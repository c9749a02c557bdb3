#pragma once

// What the end-to-end tests share: running the real `lumivo` tool, waiting while this process serves
// its own event loop, and the real application started headless on a machine and settings of the
// test's own.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace end_to_end {

struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the tool while this process keeps serving its own event loop (fake responders and sets live here).
ToolRun lumivo(const QStringList& args);

bool busNameOwned(const QString& name);
// The application's own name is on the session bus.
bool applicationOnBus();
// Waits until nobody owns the application's name, as a fixture that needs it free does: whoever had it
// may have gone a moment ago.
bool applicationNameFree();
// Whether process `pid` catches SIGTERM yet: before it does, the system's default ends any program.
bool catchesTermination(qint64 pid);

// Serves the event loop until `condition` holds; false after `ms` of real time.
bool waitFor(const std::function<bool()>& condition, int ms = 15000);

// The application, started headless on the machine description and settings the test gives, with its
// settings, state and simulated machine's trace in a folder of the test's own.
class ApplicationTest : public ::testing::Test {
protected:
    ApplicationTest();
    void SetUp() override;
    // Stops the application and removes the replies it wrote that no tool read.
    void TearDown() override;
    // Writes the machine description and the settings, and sets up the application's environment.
    void prepareApp();
    // Starts the application prepared; it may not be on the bus yet.
    void launchApp();
    // Ends the application as a logout would, expects it to end with status 0, and waits until its bus
    // name is gone.
    void stopApp();
    // Waits for the application to end by itself (it was told to), expects status 0, and waits until its
    // bus name is gone.
    void expectCleanEnd();

    // Empty: the embedded default machine.
    virtual QByteArray machineDescription() const = 0;
    virtual QByteArray settingsDocument() const = 0;
    // More of the application's environment.
    virtual void addEnvironment(QProcessEnvironment& env) const { (void)env; }

    QString settingsPath() const;
    QString tracePath() const;
    QString trace() const;
    QStringList traceLines() const;

    QTemporaryDir dir;
    QProcess app;

private:
    // The reply notices posted on the test's own session bus while the test runs (a fixture's own SetUp
    // included); their replies are removed when it goes.
    std::unique_ptr<QObject> m_replies;
};

} // namespace end_to_end
