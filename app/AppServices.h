#pragma once

#include <QString>

// Crash reporting: reports never leave the machine here; starting it is recorded and nothing more.
class CrashReporter {
public:
    struct Options {
        QString endpoint = QStringLiteral("local");
        bool appHangTracking = false;
        bool networkTracking = false;
        bool automaticPerformanceTracing = false;
        bool fileManagerInstrumentation = false;
        bool swizzling = false;
        bool captureFailedRequests = false;
    };
    static CrashReporter& shared();
    void start(const Options& options);
    bool isStarted() const { return m_started; }

private:
    bool m_started = false;
};
