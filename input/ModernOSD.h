#pragma once

#include "platform/Clock.h"

#include <QAbstractAnimation>
#include <QPainterPath>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>

class QScreen;

namespace ui {
class WindowShape;
}

// What one indicator shows.
struct OSDView {
    QString sfSymbolName;
    uint32_t currentProgress = 0;
    uint32_t maxProgress = 100; // a full bar; never 0
    bool ultraBright = false;           // the extra-brightness badge
    bool isSamsungSmartDisplay = false; // the Samsung badge, and no bar or number
    double progressBarHeight = 12;
    bool operator==(const OSDView&) const = default;
};

// Draws an OSDView: a level pill (symbol, bar, number) over a label pill (product name and badges).
class OSDViewWidget : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double shownProgress READ shownProgress WRITE setShownProgress)
public:
    static constexpr int panelWidth = 400;
    static constexpr int panelHeight = 120;
    static constexpr double fullBarWidth = 288;

    explicit OSDViewWidget(QWidget* parent = nullptr);

    const OSDView& view() const { return m_view; }
    // Shows the new value; the bar glides to a new level.
    void setView(const OSDView& view);

    // Where the parts are, in widget coordinates.
    QRectF levelPillRect() const;
    QRectF labelPillRect() const;
    QRectF symbolRect() const;
    QRectF trackRect() const;  // empty for a Samsung display
    QRectF fillRect() const;   // the level as it is drawn now
    QRectF numberRect() const; // empty for a Samsung display
    // The two pills' rounded outline: what the panel shows of itself.
    QPainterPath outline() const;
    // The label pill's words, in order, each with whether it is bold.
    QList<std::pair<QString, bool>> labelWords() const;
    QColor fillColor() const;
    QColor trackColor() const;

    double shownProgress() const { return m_shownProgress; }
    void setShownProgress(double progress);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont(bool bold) const;
    double labelWidth() const;

    OSDView m_view;
    double m_shownProgress = 0;
    QPointer<QAbstractAnimation> m_progressAnimation;
};

// The borderless floating panel that holds one display's indicator, fading out after a hold.
class OSDPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int holdMilliseconds = 1000;
    static constexpr int fadeMilliseconds = 500;

    explicit OSDPanel(QWidget* parent = nullptr);
    ~OSDPanel() override;

    OSDViewWidget* viewWidget() const { return m_view; }
    // Translucent around the pills, or masked to them where no compositor runs.
    ui::WindowShape* shape() const { return m_shape; }
    void setContent(const OSDView& view);

    // Places the panel on the display's screen and shows it for `ms` before it fades. Does nothing when
    // no screen shows the display.
    void show(uint32_t displayID, int ms);
    // Restarts the hold: the fade begins `ms` from now.
    void scheduleFadeOut(int ms);
    void fadeOut();
    bool isFading() const { return bool(m_fade); }
    bool fadeScheduled() const { return m_fadeOutTimer.isValid(); }

    // The panel's frame on a screen of geometry `screen`: centred, its bottom edge 140 pt above the
    // screen's bottom edge.
    static QRect placement(const QRect& screen, int height);

private:
    void present();

    OSDViewWidget* m_view;
    ui::WindowShape* m_shape;
    platform::TimerHandle m_fadeOutTimer;
    QPointer<QAbstractAnimation> m_fade;
};

// The indicator panels, one per display identifier.
class ModernOSDManager {
public:
    static ModernOSDManager& shared();

    // Shows the view on the display's panel, making the panel on first use.
    void present(uint32_t displayID, const OSDView& view);
    OSDPanel* panel(uint32_t displayID) const;
    // Drops every panel (the display list was rebuilt); the next presentation makes them again.
    void clearPanels();

    // Which desktop screen shows a display; the primary screen when none does. Replaceable for tests.
    using ScreenFinder = std::function<QScreen*(uint32_t displayID)>;
    static void setScreenFinder(ScreenFinder finder);
    static QScreen* screenFor(uint32_t displayID);

private:
    std::map<uint32_t, QPointer<OSDPanel>> m_panels;
};
