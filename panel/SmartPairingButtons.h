#pragma once

#include "core/Display.h"
#include "smarttv/LGSmartController.h"
#include "smarttv/SamsungSmartController.h"

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QUrl>

#include <optional>

namespace ui {
enum class ColorScheme;
}

enum class SmartMake { samsung, lg };

enum class SmartStatusColor { blue, gray, green, red };

// What a pairing button shows for a connection state.
struct SmartButtonStatus {
    SmartStatusColor color = SmartStatusColor::gray;
    QString text;               // English; translated when drawn
    bool fullyConnected = false; // the set takes commands
    bool operator==(const SmartButtonStatus&) const = default;
};

// None: the display has no controller of the smart-TV kind.
SmartButtonStatus samsungButtonStatus(std::optional<smarttv::SamsungSmartControlConnectionState> state);
SmartButtonStatus lgButtonStatus(std::optional<smarttv::LGSmartControlConnectionState> state);
QColor smartStatusColor(SmartStatusColor color, ui::ColorScheme scheme);

// Four dotted decimal numbers from 0 to 255, nothing else (no blanks, no leading zeros).
bool isIPv4Literal(const QString& address);
// The set's socket address, built from its parts; none unless `address` is an IPv4 literal.
std::optional<QUrl> smartSetURL(SmartMake make, const QString& address);

// The pairing button of a Samsung or LG set in the card's row. Until the display's controller has
// an address it reads "Setup Smart Monitor" and opens the pairing window with a new controller;
// afterwards it shows the controller's connection state, and a press reconnects.
class SmartPairingButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Variant { setup, status };

    SmartPairingButton(SmartMake make, DisplayPtr display, QWidget* parent = nullptr);

    SmartMake make() const { return m_make; }
    void setDisplay(DisplayPtr display);
    // Reads the controller's state again.
    void refresh();
    Variant variant() const { return m_variant; }
    const SmartButtonStatus& status() const { return m_status; }

    // A new controller replaces the display's (the old one is disconnected) and its pairing window opens.
    void openSetupWindow();
    // Reconnects, unless the controller is connecting, waiting for the person at the set, or connected.
    void connectController();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void press();
    void queueRefresh();

    SmartMake m_make;
    DisplayPtr m_display;
    Variant m_variant = Variant::setup;
    SmartButtonStatus m_status;
    bool m_refreshQueued = false;
    QList<QMetaObject::Connection> m_connections;
};
