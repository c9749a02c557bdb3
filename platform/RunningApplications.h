#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// The applications running in the user's session, and the workspace's notices about them.
namespace platform::workspace {

struct RunningApplication {
    int64_t processIdentifier = 0;
    std::optional<QString> bundleIdentifier;
    QString localizedName;
    // The same application object: the same process.
    bool operator==(const RunningApplication& other) const { return processIdentifier == other.processIdentifier; }
};

enum class ApplicationEvent { didLaunch, didActivate, didTerminate };

// Called on the main loop; `application` is none when the notice carried no application.
using ApplicationObserver = std::function<void(ApplicationEvent event, const std::optional<RunningApplication>& application)>;
// Returns a token for removal.
int observeApplications(ApplicationObserver observer);
void removeApplicationObserver(int token);

// This process as a running application.
RunningApplication currentApplication();
// This application's bundle identifier ("com.orvel.Lumivo"); none when it has none.
std::optional<QString> mainBundleIdentifier();
// Gives this process another identifier (or none). For tests, which share the session bus.
void setMainBundleIdentifier(std::optional<QString> identifier);

// Starts the first of `programs` (a name looked up on PATH, and its fixed arguments) that is installed
// and starts; whether one did.
bool startFirstInstalled(const std::vector<std::pair<QString, QStringList>>& programs);

} // namespace platform::workspace
