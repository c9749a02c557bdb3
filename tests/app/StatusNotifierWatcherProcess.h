#pragma once

// A desktop panel's StatusNotifierWatcher in a process of its own (the status_notifier_watcher program),
// without a host: prompt, slow (every answer a set time after the call), or hung (stopped with SIGSTOP:
// it owns its name on the session bus and answers nothing). It ends with the object.
#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <sys/types.h>

class StatusNotifierWatcherProcess {
public:
    // Starts it on the session bus of `environment`, answering each call `answerAfterMs` after it took it
    // up, and waits until it owns the name; false (with a line on stderr) when it did not come.
    bool start(int answerAfterMs = 0, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        m_process.setProcessEnvironment(environment);
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(QStringLiteral(STATUS_NOTIFIER_WATCHER), {QStringLiteral("--answer-after"), QString::number(answerAfterMs)});
        while (!m_output.contains("ready\n") && m_process.waitForReadyRead(10000))
            m_output += m_process.readAllStandardOutput();
        if (!m_output.contains("ready\n")) {
            std::fprintf(stderr, "the watcher did not take its name\n");
            return false;
        }
        return true;
    }
    // It hangs: keeps its name, and answers nothing until it goes on.
    bool hang() { return signal(SIGSTOP); }
    // It answers again, the questions that waited first.
    void goOn() { signal(SIGCONT); }
    // From now on it answers at once, the call under way too.
    void answerPromptly() { signal(SIGUSR1); }
    // It ends without answering: its name leaves the bus.
    void end()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    // What it has answered so far, in turn: the member, and for Get the property ("Introspect",
    // "Get IsStatusNotifierHostRegistered"). Read as this process serves its event loop.
    QStringList answered()
    {
        m_output += m_process.readAllStandardOutput();
        QStringList lines;
        for (const QByteArray& line : m_output.split('\n'))
            if (line.startsWith("answered "))
                lines.append(QString::fromUtf8(line.mid(9)));
        return lines;
    }
    // How many of its answers told whether a host is registered.
    int hostAnswers()
    {
        return int(answered().count(QStringLiteral("Get IsStatusNotifierHostRegistered")));
    }
    ~StatusNotifierWatcherProcess() { end(); }

private:
    bool signal(int number)
    {
        // Never a signal to pid 0, which is this whole process group.
        return m_process.state() != QProcess::NotRunning && m_process.processId() > 0 && ::kill(pid_t(m_process.processId()), number) == 0;
    }

    QProcess m_process;
    QByteArray m_output;
};
