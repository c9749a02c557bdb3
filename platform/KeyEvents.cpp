/*
 * Builds key events, creates event taps and run-loop sources, reports and observes accessibility
 * trust, opens accessibility settings and registers hot keys. Taps, trust, the settings record and
 * hot keys are all delegated to the key-event part of the current simulated machine. openSettings
 * records the request, then calls the replaceable desktopSettingsLauncher. The default launcher
 * starts the first installed desktop settings program, trying the session's own desktop first.
 */
#include "platform/KeyEvents.h"

#include "platform/MainThread.h"
#include "platform/Notifications.h"
#include "platform/RunningApplications.h"
#include "platform/sim/SimKeyEvents.h"
#include "platform/sim/SimMachine.h"

#include <QPointer>

#include <algorithm>
#include <vector>

namespace platform::keys {

Event mediaKeyEvent(int keyType, bool pressed, bool repeat, uint64_t flags)
{
    Event event;
    event.type = systemDefined;
    event.subtype = auxiliaryKeySubtype;
    event.flags = flags;
    // Key type goes in bits 16–31, cut to 16 bits so -1 becomes 0xFFFF. The state byte (0x0A
    // pressed, 0x0B released) goes in bits 8–15 and the repeat flag in bit 0. For example, keyType
    // 16, pressed, no repeat, gives 0x100000 | 0xA00 | 0 = 0x100A00.
    event.data1 = (int64_t(uint16_t(keyType)) << 16) | ((pressed ? 0x0A : 0x0B) << 8) | (repeat ? 1 : 0);
    return event;
}

Event keyEvent(EventType type, int64_t keyCode, uint64_t flags, bool autorepeat)
{
    Event event;
    event.type = type;
    event.keyCode = keyCode;
    event.flags = flags;
    event.autorepeat = autorepeat;
    return event;
}

std::shared_ptr<RunLoop> TapPort::runLoop() const
{
    std::lock_guard lock(m_mutex);
    // The port holds its loop weakly, so this is null once the attached loop is gone; the mutex
    // keeps this read consistent with attach() on another thread.
    return m_runLoop.lock();
}

void TapPort::attach(const std::shared_ptr<RunLoop>& loop)
{
    std::lock_guard lock(m_mutex);
    m_runLoop = loop;
}

TapPortPtr createSessionTap(uint64_t mask, TapCallback callback)
{
    return sim::SimMachine::current().keyEvents().createTap(mask, std::move(callback));
}

void RunLoopSource::addTo(const std::shared_ptr<RunLoop>& loop)
{
    // An invalid source attaches nothing, leaving the port without a loop.
    if (isValid())
        m_port->attach(loop);
}

std::shared_ptr<RunLoopSource> createRunLoopSource(const TapPortPtr& port)
{
    // Null for a null or invalid port, or when the machine is set to make source creation fail;
    // callers must check before adding it to a loop.
    if (!port || !port->isValid() || sim::SimMachine::current().keyEvents().runLoopSourceFails())
        return nullptr;
    return std::make_shared<RunLoopSource>(port);
}

} // namespace platform::keys

namespace platform::accessibility {

bool isProcessTrusted()
{
    return sim::SimMachine::current().keyEvents().trusted();
}

void observeTrustChanges(QObject* context, std::function<void()> fn)
{
    const QString name = QString::fromLatin1(trustChangedNotification);
    // The same name and callback go to both centers, so fn may run once per delivery from each;
    // the payloads are ignored.
    NotificationCenter::shared().observe(name, context, [fn](const QVariant&) { fn(); });
    DistributedNotificationCenter::shared().observe(name, context, [fn](const std::optional<QString>&) { fn(); });
}

namespace {

// The desktops' accessibility settings, as fixed programs and arguments.
struct AccessibilitySettingsProgram {
    const char* desktop; // as XDG_CURRENT_DESKTOP names it
    const char* program;
    QStringList arguments;
};

bool launchDesktopAccessibilitySettings()
{
    // Without a desktop session there is nothing to show the settings on.
    const QString qpa = qEnvironmentVariable("QT_QPA_PLATFORM");
    // Offscreen and minimal platforms, or a session with neither WAYLAND_DISPLAY nor DISPLAY set,
    // return false without trying any program.
    if (qpa == QLatin1String("offscreen") || qpa == QLatin1String("minimal")
        || (!qEnvironmentVariableIsSet("WAYLAND_DISPLAY") && !qEnvironmentVariableIsSet("DISPLAY")))
        return false;
    const std::vector<AccessibilitySettingsProgram> programs{
        {"GNOME", "gnome-control-center", {QStringLiteral("universal-access")}},
        {"KDE", "systemsettings", {QStringLiteral("kcm_access")}},
        {"XFCE", "xfce4-accessibility-settings", {}},
        {"MATE", "mate-at-properties", {}},
        {"X-Cinnamon", "cinnamon-settings", {QStringLiteral("universal-access")}},
    };
    // The session's own desktop first, then any other that is installed.
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    std::vector<AccessibilitySettingsProgram> order = programs;
    // Matching desktops move to the front; stable_partition keeps the table order within each
    // group. For example, "ubuntu:GNOME" puts GNOME first, followed by KDE, XFCE, MATE and
    // Cinnamon. Matching ignores case.
    std::stable_partition(order.begin(), order.end(), [&desktops](const AccessibilitySettingsProgram& candidate) {
        return desktops.contains(QLatin1String(candidate.desktop), Qt::CaseInsensitive);
    });
    std::vector<std::pair<QString, QStringList>> launches;
    for (const auto& candidate : order)
        launches.emplace_back(QString::fromLatin1(candidate.program), candidate.arguments);
    return workspace::startFirstInstalled(launches);
}

} // namespace

bool openSettings()
{
    // The request is recorded before launching, so it counts even when no launcher runs or the
    // launch fails.
    sim::SimMachine::current().keyEvents().recordSettingsOpened();
    const SettingsLauncher& launch = desktopSettingsLauncher();
    // An empty launcher yields false instead of being called.
    return launch && launch();
}

SettingsLauncher& desktopSettingsLauncher()
{
    // One function-local static is shared by every caller and initialized on first use; because a
    // reference is returned, a replacement assigned through it is what later openSettings calls
    // run.
    static SettingsLauncher launcher = launchDesktopAccessibilitySettings;
    return launcher;
}

} // namespace platform::accessibility

namespace platform::hotkeys {

int registerHotKey(Combination combination, std::function<void(bool pressed)> handler)
{
    // The returned token is what unregisterHotKey takes to remove this handler.
    return sim::SimMachine::current().keyEvents().registerHotKey(combination, std::move(handler));
}

void unregisterHotKey(int token)
{
    sim::SimMachine::current().keyEvents().unregisterHotKey(token);
}

} // namespace platform::hotkeys
