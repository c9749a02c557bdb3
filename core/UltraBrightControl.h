#pragma once

#include "core/DisplayTypes.h"
#include "platform/Gamma.h"
#include "platform/OverlayWindows.h"
#include "platform/Screens.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

class Display;

// A display's transfer tables as they were when captured; every factor is applied to this capture.
class GammaTable {
public:
    std::vector<float> redTable, greenTable, blueTable;

    // None when the system gives no table for the display.
    static std::optional<GammaTable> capture(uint32_t displayID);
    // Installs a copy of the tables with every entry multiplied by `factor`; the capture stays as it is.
    void apply(float factor, uint32_t displayID) const;
    platform::gamma::Table scaled(float factor) const;
    // Whether `table` is this capture multiplied by a factor above 1 (a boost made from it).
    bool isScaledUpIn(const platform::gamma::Table& table) const;
};

// The one-point window whose extended-range content lets the panel go above its normal maximum.
// Keeps itself at its screen's top-left point; closes its window when destroyed.
class OverlayWindowController {
public:
    OverlayWindowController(uint32_t displayID, const platform::screens::Screen& screen);
    ~OverlayWindowController();
    OverlayWindowController(const OverlayWindowController&) = delete;
    OverlayWindowController& operator=(const OverlayWindowController&) = delete;

    const platform::screens::Screen& screen() const { return m_screen; }
    platform::windows::WindowID window() const { return m_window; }
    // Whether `screen` puts the window elsewhere or gives its content another headroom than the screen
    // it was placed for.
    bool placedDifferentlyOn(const platform::screens::Screen& screen) const;
    // Follows the display to the screen as it is now (after an arrangement or mode change).
    void setScreen(const platform::screens::Screen& screen) { m_screen = screen; }
    // Places the window, brings it to front and gives it fresh extended-range content; false when no
    // such content can be shown on the screen.
    bool present(const QRect& rect);
    // Puts the window back at its screen's top-left point.
    void pin();
    // The window moved: back to where it belongs.
    void windowDidMove();

private:
    platform::screens::Screen m_screen;
    platform::windows::WindowID m_window = 0;
};

// Where extra brightness can be had.
enum class UltraBrightSupport { builtInPanel, externalXDRDisplay };

// Extra brightness above the normal maximum. Main thread only.
class UltraBrightControl : public QObject {
    Q_OBJECT
public:
    static UltraBrightControl& shared();
    // Installs another control as the shared one (nullptr restores the default). For tests.
    static void setSharedForTesting(UltraBrightControl* control);
    UltraBrightControl();
    ~UltraBrightControl() override;

    // Everything the eligibility test looks at.
    struct ValidationInput {
        bool isFeatureEnabled = true;
        bool builtInOnly = false;
        DisplayType preferredControlType = DisplayType::external;
        bool isBuiltin = false;
        std::optional<QString> macModelIdentifier;
        std::optional<uint32_t> displayVendorNumber;
        QStringList hardwareDisplayNames;
        // A Metal device can draw extended-range content on the display's screen.
        bool showsExtendedRangeContent = true;
        bool operator==(const ValidationInput&) const = default;
    };

    std::map<uint32_t, std::unique_ptr<OverlayWindowController>> overlayWindowControllers;
    std::map<uint32_t, GammaTable> gammaTables;

    // Makes or refreshes the display's overlay and applies its level; an ineligible display, or one
    // without a screen, is disabled instead.
    virtual void enable(Display& display);
    // Closes and forgets the overlay and puts the captured tables back unscaled.
    virtual void disable(uint32_t displayID);
    // Brings the overlays in line with the displays and the current screens.
    virtual void sync(const QList<std::shared_ptr<Display>>& displays);
    // Applies `level` (0 off, up to 100); nothing when no tables were captured for the display.
    virtual void setLevel(uint32_t displayID, int level);
    // Whether extra brightness can be offered on the display.
    virtual bool isEligible(const Display& display);

    std::optional<UltraBrightSupport> eligibility(const Display& display);
    ValidationInput validationInput(const Display& display) const;
    static std::optional<UltraBrightSupport> evaluate(const ValidationInput& input);
    // The display's name, then its screen's name and the hardware's product name when there are.
    static QStringList hardwareDisplayNames(const Display& display);
    static bool isAppleXDRDisplayName(const QStringList& names);
    // The Mac's model identifier; none when it cannot be read.
    static std::optional<QString> macModelIdentifier();
    // How much a full level adds to the tables on this Mac.
    static float gain();
    // 1 + gain × level / 100, with the level clamped to 0...100.
    static float factor(int level);
    // The level a display comes back with: its stored one, else its current one; 0 while its
    // brightness is below full.
    static int restoredLevel(const Display& display);

    // The screens changed: follow them with the shared display store's displays.
    void handlePotentialScreenUpdate();

private:
    // Takes the tables again when the system has put another curve on the display since our last
    // one (a colour profile, a mode change, sleep).
    void refreshCapture(uint32_t displayID);
    void applyFactor(uint32_t displayID, float factor);
    // Applies the level the display comes back with, and makes it the level the display reports.
    void applyRestoredLevel(Display& display);

    std::map<uint32_t, platform::gamma::Table> m_lastApplied;
};
