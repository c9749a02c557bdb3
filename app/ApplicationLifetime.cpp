#include "platform/GuiApplication.h"

#include "app/ApplicationLifetime.h"

#include "core/DisplayStore.h"
#include "core/ReferenceModeStore.h"
#include "platform/SecretStore.h"
#include "platform/SharedInstance.h"

#include <QPointer>

#include <algorithm>
#include <chrono>

#include <utility>

ApplicationLifetime::ApplicationLifetime()
{
    m_onboarding.emplace();
    m_settings.emplace();
    m_preferences.emplace();
    m_reports.emplace();
}

ApplicationLifetime::~ApplicationLifetime()
{
    end();
}

void ApplicationLifetime::onEnd(std::function<void()> stop)
{
    m_stops.push_back(std::move(stop));
}

void ApplicationLifetime::end()
{
    if (m_ended)
        return;
    m_ended = true;
    // The waits below overlap and share one budget, so that a quit ends well within its guard on a loaded
    // machine: what only reads the monitors stops now, while the rest goes on.
    const auto deadline = std::chrono::steady_clock::now() + waitBudget;
    if (m_reports)
        m_reports->leaveQueued();
    if (DisplayStore* store = platform::SharedInstance<DisplayStore>::ifMade())
        store->stopReading();
    // Windows first: nothing on screen animates or asks for the status item any more.
    m_onboarding.reset();
    m_settings.reset();
    m_preferences.reset();
    statusItem.reset();
    // Windows their makers only point at (pairing wizards with their discovery thread, remotes, editors,
    // choosers, indicators): deleted now, while the application object they need still exists.
    QList<QPointer<QWidget>> windows;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (!window->parentWidget())
            windows.append(window);
    for (const QPointer<QWidget>& window : windows)
        delete window.data();
    for (const auto& stop : std::exchange(m_stops, {}))
        stop();
    // The description under way ends at its next step; those still queued are left for a later start.
    m_reports.reset();
    // The discovery read under way, then every queued monitor write: nothing a user set is lost.
    if (DisplayStore* store = platform::SharedInstance<DisplayStore>::ifMade())
        store->finishBackgroundWork();
    if (ReferenceModeStore* modes = platform::SharedInstance<ReferenceModeStore>::ifMade())
        modes->waitForWork();
    // Pairing keys and tokens on their way to the keyring.
    if (platform::SecretStore* secrets = platform::SharedInstance<platform::SecretStore>::ifMade())
        secrets->finishWork(std::max(std::chrono::milliseconds(0),
                                     std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())));
}
