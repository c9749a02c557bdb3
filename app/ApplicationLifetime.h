#pragma once

#include "app/MonitorTelemetry.h"
#include "app/StatusItem.h"
#include "onboarding/OnboardingWindow.h"
#include "settings/PreferencesWindow.h"
#include "settings/SettingsWindow.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// What the application owns for its whole life beside its shared stores: the background queues and
// workers, and the windows that may still be open when it quits. main makes one right after the
// application object. `end` is the quit teardown: it runs once the event loop has returned (the menu's
// "Quit", SIGTERM, SIGINT and SIGHUP all end the loop the same way), while the application object still
// exists, and stops and drains each of them before main returns.
class ApplicationLifetime {
public:
    ApplicationLifetime();
    ~ApplicationLifetime(); // ends it, if `end` has not run
    ApplicationLifetime(const ApplicationLifetime&) = delete;
    ApplicationLifetime& operator=(const ApplicationLifetime&) = delete;

    // Made by the launch sequence.
    std::unique_ptr<StatusItem> statusItem;

    // Stops a worker of a component this library does not see (the key tap's thread); run by `end`,
    // after the windows have gone and before the queues are drained.
    void onEnd(std::function<void()> stop);

    // Closes the windows, then finishes what the workers have queued and stops them. Once; main thread.
    void end();

private:
    // How long the quit teardown waits at most for the keyring, counted from its start; the reads under
    // way (each bounded by its own time-out) and the queued writes end meanwhile.
    static constexpr std::chrono::milliseconds waitBudget{1000};

    std::optional<onboarding::OnboardingWindows> m_onboarding;
    std::optional<settings::SettingsWindows> m_settings;
    std::optional<settings::PreferencesManager> m_preferences;
    std::optional<MonitorTelemetry::Reports> m_reports;
    std::vector<std::function<void()>> m_stops;
    bool m_ended = false;
};
