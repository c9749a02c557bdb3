#pragma once

#include "TestSupport.h"

#include "platform/RunningApplications.h"
#include "platform/sim/SimMachine.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace key_testing {

using testing_support::serveUntil;

// Serves the main loop until every key event posted so far has gone through the taps.
inline bool settled()
{
    return serveUntil([] { return platform::sim::SimMachine::current().keyEvents().idle(); });
}

// The fate of the one key event the sim saw since it was last cleared.
inline platform::sim::SimKeyEvents::Fate onlyFate()
{
    const auto outcomes = platform::sim::SimMachine::current().keyEvents().outcomes();
    EXPECT_EQ(outcomes.size(), 1u);
    return outcomes.empty() ? platform::sim::SimKeyEvents::Fate::passed : outcomes.back().fate;
}

// Test programs share one session bus: each process answers to an identifier of its own.
class OwnBundleIdentifier {
public:
    OwnBundleIdentifier()
    {
        platform::workspace::setMainBundleIdentifier(QStringLiteral("com.orvel.Lumivo.test%1").arg(QCoreApplication::applicationPid()));
    }
    ~OwnBundleIdentifier() { platform::workspace::setMainBundleIdentifier(QStringLiteral("com.orvel.Lumivo")); }
    static QString value() { return *platform::workspace::mainBundleIdentifier(); }
};

} // namespace key_testing
