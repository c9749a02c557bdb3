#pragma once

#include "core/Display.h"
#include "platform/Gamma.h"
#include "platform/OverlayWindows.h"
#include "platform/Screens.h"

#include <QList>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

class DisplayStore;

// A borderless black window over a whole screen; its transparency stands for a virtual or AirPlay
// display's brightness. Closes its window when destroyed.
class DimnessWindowController {
public:
    DimnessWindowController(uint32_t displayID, const platform::screens::Screen& screen);
    ~DimnessWindowController();
    DimnessWindowController(const DimnessWindowController&) = delete;
    DimnessWindowController& operator=(const DimnessWindowController&) = delete;

    const platform::screens::Screen& screen() const { return m_screen; }
    platform::windows::WindowID window() const { return m_window; }
    void showWindow();
    void setAlpha(double alpha);

private:
    platform::screens::Screen m_screen;
    platform::windows::WindowID m_window = 0;
};

// Brightness and contrast imitated in software, for displays whose monitor cannot take them.
// Main thread only.
class SoftwareControlStore {
public:
    static SoftwareControlStore& shared();
    // Installs another store as the shared one (nullptr restores the default). For tests.
    static void setSharedForTesting(SoftwareControlStore* store);

    // The covering window of each virtual or AirPlay display; the display store adds them.
    std::map<uint32_t, std::unique_ptr<DimnessWindowController>> controllers;

    // Brightness 0 keeps the curve's top at 0.15, so the picture never goes black; contrast 70 leaves it straight.
    void setSoftwareBrightness(int brightness, Display& display);
    void setSoftwareContrast(int contrast, Display& display);
    // Makes (or replaces) the display's covering window, shows it and gives it the display's current dimming.
    void showDimnessWindow(Display& display, const platform::screens::Screen& screen);
    // Undoes the dimming of a display that is no longer dimmed in software: puts back the curve it had
    // before (a straight one when that could not be read) and closes its covering window.
    void leaveSoftwareMode(uint32_t displayID);
    // After a refresh: undoes the dimming of displays that left software mode, and forgets those that are gone.
    void sync(const QList<DisplayPtr>& displays);
    // Undoes the dimming of those of `displays` whose effective mode is no longer software; the others,
    // and displays not listed, keep theirs.
    void leaveWhereNoLongerDimmed(const QList<DisplayPtr>& displays);

    // The formula of a brightness and a contrast, each 0 to 100.
    static platform::gamma::Formula formula(int brightness, int contrast);
    // Whether the display's effective control mode dims it in software.
    static bool isDimmedInSoftware(const Display& display);

private:
    struct Dimmed {
        std::optional<platform::gamma::Table> captured; // the curve before the first formula
        std::optional<platform::gamma::Table> lastSet;  // the curve as our last formula left it
        bool covered = false;                           // dimmed by its covering window
    };
    void applyFormula(uint32_t displayID, int brightness, int contrast);
    std::map<uint32_t, Dimmed> m_dimmed;
};

// Installs software dimming as the display store's neighbour, and undoes it for displays that left
// software mode: after each refresh of `store`, and as soon as a stored control mode changes.
void installSoftwareControl(DisplayStore& store);
