#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QMargins>
#include <QString>

#include "ui/Animation.h"

#include <functional>
#include <optional>

// The fields an action button is made with.
struct ActionButtonOptions {
    QString title;
    std::optional<QString> activeTitle;      // shown while lit; else `title`
    std::optional<QString> image;            // symbol before the text
    QColor backgroundColor;                  // while not lit
    std::optional<QString> activeImage;      // symbol while lit; only with `image`
    std::optional<QColor> activeTextColor;   // text and symbol while lit; else the inherited colour
    QColor activeBackgroundColor;            // background and glow while lit
    std::function<void()> action;            // run on a click
    bool includeStyledBorder = false;        // wider inset and a thin rounded outline

    // The label of a menu: nearly transparent, white on green while lit, no action of its own.
    static ActionButtonOptions menuLabel(const QString& title, const std::optional<QString>& image = std::nullopt);
};

// What the button draws in one state.
struct ActionButtonLook {
    QString text;
    QString symbol;        // empty: none
    QColor foreground;     // text and symbol
    QColor background;
    QMargins insets;
    bool outline = false;
    QColor glowColor;
    double glowRadius = 0;
    bool operator==(const ActionButtonLook&) const = default;
};

ActionButtonLook actionButtonLook(const ActionButtonOptions& options, bool active, const QColor& inheritedForeground,
                                  const QColor& secondaryForeground);

// A compact label-button with an optional symbol that lights up for a moment when clicked:
// 0.45 s after its action ran, 0.75 s when it has none. A pending dimming is never cancelled.
// Colours come from the widget's palette: WindowText is the inherited colour, PlaceholderText the secondary one.
class ActionButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(qreal lit READ lit WRITE setLit)
public:
    static constexpr int litWithActionMs = 450;
    static constexpr int litWithoutActionMs = 750;

    explicit ActionButton(ActionButtonOptions options, QWidget* parent = nullptr);

    const ActionButtonOptions& options() const { return m_options; }
    bool isActive() const { return m_active; }
    ActionButtonLook look() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    qreal lit() const { return m_lit; }
    void setLit(qreal lit);

Q_SIGNALS:
    void activeChanged(bool active);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    void handleClick();
    void setActive(bool active, ui::Spring spring);
    int symbolSide() const;

    ActionButtonOptions m_options;
    bool m_active = false;
    qreal m_lit = 0; // 0 dark to 1 lit, animated
};
