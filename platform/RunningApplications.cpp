/*
 * Keeps a token-keyed registry of application observers and a replaceable bundle identifier, each
 * under its own mutex. The simulation side posts events that reach the observers on the main loop.
 * startFirstInstalled launches external programs found on PATH.
 */
#include "platform/RunningApplications.h"

#include "platform/MainThread.h"
#include "platform/sim/SimApplications.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

#include <map>
#include <memory>
#include <mutex>

namespace platform::workspace {

namespace {

struct Observers {
    std::mutex mutex;
    int next = 1;
    // Kept in shared_ptrs so a snapshot taken for delivery keeps each function alive even if it is
    // removed meanwhile.
    std::map<int, std::shared_ptr<ApplicationObserver>> entries;
};

Observers& observers()
{
    static Observers o;
    return o;
}

std::mutex identifierMutex;
std::optional<QString> identifier = QStringLiteral("com.orvel.Lumivo");

} // namespace

int observeApplications(ApplicationObserver observer)
{
    auto& o = observers();
    std::lock_guard lock(o.mutex);
    // Tokens start at 1 and only increase, so a removed token is not handed out again.
    const int token = o.next++;
    o.entries.emplace(token, std::make_shared<ApplicationObserver>(std::move(observer)));
    return token;
}

void removeApplicationObserver(int token)
{
    auto& o = observers();
    std::lock_guard lock(o.mutex);
    o.entries.erase(token);
}

RunningApplication currentApplication()
{
    return RunningApplication{QCoreApplication::applicationPid(), mainBundleIdentifier(), QStringLiteral("Lumivo")};
}

std::optional<QString> mainBundleIdentifier()
{
    std::lock_guard lock(identifierMutex);
    return identifier;
}

void setMainBundleIdentifier(std::optional<QString> value)
{
    std::lock_guard lock(identifierMutex);
    identifier = std::move(value);
}

bool startFirstInstalled(const std::vector<std::pair<QString, QStringList>>& programs)
{
    for (const auto& [program, arguments] : programs) {
        const QString path = QStandardPaths::findExecutable(program);
        // A program that is not found, or fails to start, moves on to the next; startDetached
        // leaves the child running on its own.
        if (!path.isEmpty() && QProcess::startDetached(path, arguments))
            return true;
    }
    return false;
}

} // namespace platform::workspace

namespace platform::sim {

void postApplicationEvent(workspace::ApplicationEvent event, const std::optional<workspace::RunningApplication>& application)
{
    runOnMain([event, application] {
        auto& o = workspace::observers();
        std::vector<std::pair<int, std::shared_ptr<workspace::ApplicationObserver>>> entries;
        {
            std::lock_guard lock(o.mutex);
            // A snapshot taken under the lock; observers run outside it, so they may add or remove
            // observers. Ones added during delivery miss this event.
            entries.assign(o.entries.begin(), o.entries.end());
        }
        for (const auto& [token, observer] : entries) {
            bool live;
            {
                std::lock_guard lock(o.mutex);
                // Checked again before each call: an observer removed by an earlier one in this
                // delivery is skipped.
                live = o.entries.count(token) > 0; // removed by an earlier observer of this notice
            }
            if (live)
                (*observer)(event, application);
        }
    });
}

} // namespace platform::sim
