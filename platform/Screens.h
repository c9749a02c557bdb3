#pragma once

#include <QRect>
#include <QVariantMap>

#include <cstdint>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// The screens the window system lists, and the system's display reconfiguration notices.
namespace platform::screens {

struct Screen {
    // "NSDeviceIsScreen" (text, "YES" for a real screen) and "NSScreenNumber" (the display identifier as an
    // integer); a description may lack either.
    QVariantMap deviceDescription;
    QRect frame;
    QString localizedName; // the name the system shows for the screen
    // Extended dynamic range: how far above nominal white the screen shows now, the most it can, and the
    // headroom of its reference mode (0 outside one).
    double maximumExtendedDynamicRange = 1.0;
    double maximumPotentialExtendedDynamicRange = 1.0;
    double maximumReferenceExtendedDynamicRange = 0.0;
};

// The screens in the system's order (online displays).
std::vector<Screen> screens();
// The first screen whose "NSScreenNumber" is the display identifier; none when no screen has it.
std::optional<Screen> screenForDisplayID(uint32_t displayID);
// Posted on the main loop when the screens' arrangement, sizes or parameters changed.
inline const QString screenParametersDidChange = QStringLiteral("NSApplicationDidChangeScreenParametersNotification");

// Reconfiguration flags, with the system's bit values.
enum ReconfigurationFlag : uint32_t {
    beginConfiguration = 1u << 0,
    moved = 1u << 1,
    setMain = 1u << 2,
    setMode = 1u << 3,
    added = 1u << 4,
    removed = 1u << 5,
    enabled = 1u << 8,
    disabled = 1u << 9,
    mirror = 1u << 10,
    unmirror = 1u << 11,
    desktopShapeChanged = 1u << 12,
};

using ReconfigurationCallback = std::function<void(uint32_t displayID, uint32_t flags)>;
// Registers a callback for every reconfiguration notice, delivered on the main loop. Returns a token for removal.
int registerReconfigurationCallback(ReconfigurationCallback callback);
void removeReconfigurationCallback(int token);

} // namespace platform::screens

// Workspace notices: sleep and wake.
namespace platform::workspace {

enum class Event { willSleep, didWake, screensDidWake };
// Delivered on the main loop. Returns a token for removal.
int observe(Event event, std::function<void()> handler);
void removeObserver(int token);

} // namespace platform::workspace

// The display manager that knows each display's orientation.
namespace platform::monitorpanel {

struct PanelDisplay {
    int64_t displayID = -1; // negative for entries that stand for no display
    bool canChangeOrientation = false;
    int orientation = 0; // degrees
};

// The manager's displays; none when the manager cannot be made.
std::optional<std::vector<PanelDisplay>> displays();
// Turns the display; the change is announced as a reconfiguration (moved and set-mode) on the main loop.
void setOrientation(int64_t displayID, int degrees);

} // namespace platform::monitorpanel

// Modal alerts.
namespace platform::alerts {

enum class Style { informational, warning, critical };
struct Alert {
    Style style = Style::informational;
    QString messageText;
    QString informativeText;
    QStringList buttons; // in order
    // The button Return presses: the first, except where that button deletes or turns something off
    // ("Delete", "I Agree" to turning a monitor off), whose alerts make Cancel the default.
    int defaultButton = 0;
};

// Shows the alert and returns the index of the button that ended it (-1 when it could not be shown).
int runModal(const Alert& alert);

// Who answers alerts: the application installs a real dialog; tests install scripted answers.
using Presenter = std::function<int(const Alert&)>;
void setPresenter(Presenter presenter);

// Every alert runModal was asked to show since the last clear, in order, whether or not a presenter answered it.
std::vector<Alert> shownAlerts();
void clearShownAlerts();

} // namespace platform::alerts
