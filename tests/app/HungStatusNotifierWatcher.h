#pragma once

// A desktop panel that hangs: its StatusNotifierWatcher (the status_notifier_watcher program) owns its
// name on the session bus and answers nothing, for the process is stopped (SIGSTOP). It can go on again,
// or end; it ends with the object.
#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>
#include <cstdio>
#include <sys/types.h>

class HungStatusNotifierWatcher {
public:
    // Starts it on the session bus of `environment` and stops it once it owns the name; false (with a
    // line on stderr) when it did not come.
    bool start(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        m_process.setProcessEnvironment(environment);
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(QStringLiteral(STATUS_NOTIFIER_WATCHER), {});
        QByteArray said;
        while (!said.contains("ready\n") && m_process.waitForReadyRead(10000))
            said += m_process.readAllStandardOutput();
        if (!said.contains("ready\n")) {
            std::fprintf(stderr, "the watcher did not take its name\n");
            return false;
        }
        return m_process.processId() > 0 && ::kill(pid_t(m_process.processId()), SIGSTOP) == 0;
    }
    // It answers again, the questions that waited first.
    void goOn()
    {
        // Never a signal to pid 0, which is this whole process group.
        if (m_process.state() != QProcess::NotRunning && m_process.processId() > 0)
            ::kill(pid_t(m_process.processId()), SIGCONT);
    }
    // It ends without answering: its name leaves the bus.
    void end()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    ~HungStatusNotifierWatcher() { end(); }

private:
    QProcess m_process;
};
