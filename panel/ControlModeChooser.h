#pragma once

#include "core/Display.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <optional>

class QLabel;

// One control mode as the chooser presents it.
struct DisplayControlMode {
    QUuid id;
    QString title;       // translated
    QString description; // translated
    DisplayType mode = DisplayType::external;
    bool enabled = true;
    QString unavailabilityReason;
    bool operator==(const DisplayControlMode&) const = default;

    // The five entries, made once per process.
    static const DisplayControlMode& ddc();
    static const DisplayControlMode& appleDisplayProtocol();
    static const DisplayControlMode& software();
    static const DisplayControlMode& samsungSmart();
    static const DisplayControlMode& lgSmart();
    // All five, in the order the chooser lists them.
    static QList<DisplayControlMode> all();
    // The entry the chooser starts at for a display's effective control mode.
    static const DisplayControlMode& forType(DisplayType mode);
};

// The HDMI paragraph appended to the DDC description: only on a Mac whose machine name is "arm64".
QString m1HDMINote(const std::optional<QString>& machineName);
// The DDC description on a Mac with that machine name.
QString ddcDescription(const std::optional<QString>& machineName);

// Switches the display to the chosen mode through the display store, as every other way of changing
// it does: entering or leaving software dimming puts the old path back to neutral and the new one takes
// the levels shown; a smart mode builds a controller from the stored pairing and connects it,
// disconnecting the one it replaces. Nothing happens without a stored preference.
void applyControlModeSelection(const DisplayPtr& display, const DisplayControlMode& mode);

// The chooser: the five modes with their descriptions, the chosen one marked; a click on an entry
// stores it for the display.
class DisplayControlModeSelectionView : public QWidget {
    Q_OBJECT
public:
    DisplayControlModeSelectionView(DisplayPtr display, QList<DisplayControlMode> modes, DisplayControlMode selected,
                                    QWidget* parent = nullptr);

    const DisplayPtr& display() const { return m_display; }
    void setDisplay(DisplayPtr display);
    const DisplayControlMode& selectedMode() const { return m_selected; }
    const QList<DisplayControlMode>& modes() const { return m_modes; }
    // A click on the entry at `index`: marks it and stores it (disabled entries do nothing).
    void tap(int index);
    QWidget* row(int index) const;
    QString statusText() const;

private:
    class Row;
    void refresh();

    DisplayPtr m_display;
    QList<DisplayControlMode> m_modes;
    DisplayControlMode m_selected;
    QList<Row*> m_rows;
    QLabel* m_status;
    QMetaObject::Connection m_displayConnection;
};

// Keeps the chooser window of each display, for as long as it is open, apart from the cards that open
// it (a card and its bridge are made anew on every render of the popover).
class ControlModeWindows : public QObject {
    Q_OBJECT
public:
    static ControlModeWindows& shared();

    // Brings the display's window forward, opening it when there is none.
    QWidget* open(const DisplayPtr& display);
    QWidget* windowFor(const Display& display) const;
    int openCount() const;
    void closeAll();

private:
    static QString keyOf(const Display& display);
    QHash<QString, QPointer<QWidget>> m_windows;
};
