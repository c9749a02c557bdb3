#pragma once

#include "core/Display.h"
#include "core/TelemetryStore.h"
#include "panel/RangeSlider.h"
#include "platform/Clock.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>

class DisplayStore;
class QLabel;
class SymbolPulse;

namespace ui {
enum class ColorScheme;
}

// What the sync button shows for a sync state.
struct SyncButtonLook {
    QString title;   // tooltip and label
    QString symbol;
    QColor color;
    bool showsLabel = false;
    bool operator==(const SyncButtonLook&) const = default;
};

SyncButtonLook syncButtonLook(DisplaySyncState state, const QString& hostName, ui::ColorScheme scheme, bool hovered);
// The sync host's name as the user knows it; empty without a host.
QString syncHostName(const DisplayStore& store);
// The usage-signal parameters of a click on `display`'s sync button: ending sync, or making it the host
// (whether or not another display was host before).
TelemetryStore::Parameters syncPressedParameters(const DisplayStore& store, const Display& display);
// The sync button's click: with fewer than two displays an alert and nothing else; otherwise the usage
// signal "sync_pressed", then the display becomes the host, or sync ends when it already is.
void toggleSync(DisplayStore& store, const DisplayPtr& display);

// The lock symbol beside a card's title: the display's sync state, the host's name on a client, and
// on a click toggleSync.
class DisplaySyncButton : public QWidget {
    Q_OBJECT
public:
    DisplaySyncButton(DisplayStore& store, DisplayPtr display, QWidget* parent = nullptr);

    void setDisplay(DisplayPtr display);
    SyncButtonLook look() const;
    bool isHovered() const { return m_hovered; }
    // Reads the state again (the store or the display changed).
    void refresh();
    void click();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    class Symbol;
    void setHovered(bool hovered);

    DisplayStore& m_store;
    DisplayPtr m_display;
    bool m_hovered = false;
    DisplaySyncState m_shownState = DisplaySyncState::none;
    Symbol* m_symbol;
    QLabel* m_label;
    SymbolPulse* m_pulse;
};

namespace sync_offsets {
inline constexpr std::chrono::seconds saveDelay{1};
inline constexpr ClosedRange initialRange{0.01, 1.0};
} // namespace sync_offsets

// The sync-range editor: per control the share of the host's value this display takes as a client.
// Edits are saved once they pause for a second, and at once when the editor closes.
class SyncOffsetSettingView : public QWidget {
    Q_OBJECT
public:
    explicit SyncOffsetSettingView(DisplayPtr display, ClosedRange initialRange = sync_offsets::initialRange,
                                   double sliderHeight = 36, double thumbSizeMultiplier = 0.7,
                                   QWidget* parent = nullptr);
    ~SyncOffsetSettingView() override;

    // Reads the stored ranges; a display without a stored record keeps the initial ranges.
    void loadRanges();
    // Stores all six bounds in the display's record.
    void saveRanges();
    bool hasPendingSave() const { return m_pendingSave.isValid(); }

    RangeSlider* slider(ControlType control) const;
    QString lowerLabel(ControlType control) const;
    QString upperLabel(ControlType control) const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Row {
        RangeSlider* slider = nullptr;
        QLabel* lower = nullptr;
        QLabel* upper = nullptr;
    };
    void edited();
    void saveIfPending();
    void showLabels(const Row& row);
    const Row* row(ControlType control) const;

    QPointer<Display> m_display;
    Row m_brightness, m_contrast, m_volume;
    platform::TimerHandle m_pendingSave;
};

// "12" for 0.12: a bound as a whole percentage.
QString syncOffsetLabel(double fraction);
