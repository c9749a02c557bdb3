#pragma once

#include "app/PopoverSection.h"

#include <QAbstractButton>
#include <QList>
#include <QString>

#include <functional>

// True Tone as the system reports it: only `enabled` and `disabled` give it a button.
enum class TrueToneState { unsupported, unavailable, enabled, disabled };

namespace globalcontrols {

enum class Item { darkMode, nightShift, trueTone };

struct States {
    bool isDarkModeEnabled = false;
    bool isNightShiftEnabled = false;
    TrueToneState trueToneState = TrueToneState::unsupported;
    bool operator==(const States&) const = default;
};

// The three states as the system reports them now.
States readStates();
TrueToneState readTrueToneState();

// The buttons shown, in order: Dark Mode always, Night Shift where the Mac has it, True Tone while usable.
QList<Item> visibleItems(bool nightShiftSupported, TrueToneState trueTone);

// What a button is made of: its title (English) and its symbols off and on.
struct ButtonSpec {
    QString title;
    QString inactiveImage;
    QString activeImage;
    bool operator==(const ButtonSpec&) const = default;
};
ButtonSpec buttonSpec(Item item);
// Whether the item's button shows "On".
bool isOn(Item item, const States& states);

} // namespace globalcontrols

// One switch of the "All Displays" section: symbol, title and an On/Off badge, filled with the accent while on.
class GlobalToggleButton : public QAbstractButton {
    Q_OBJECT
public:
    GlobalToggleButton(const QString& title, const QString& inactiveImage, const QString& activeImage, bool isOn,
                       std::function<void()> action, QWidget* parent = nullptr);

    const QString& title() const { return m_title; }
    bool isOn() const { return m_on; }
    void setOn(bool on);
    // The symbol and badge text shown now.
    QString currentImage() const { return m_on ? m_activeImage : m_inactiveImage; }
    QString badgeText() const;
    bool isHovered() const { return m_hovered; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    QFont titleFont() const;
    QFont badgeFont() const;
    QSize badgeSize() const;

    QString m_title;
    QString m_inactiveImage;
    QString m_activeImage;
    bool m_on;
    bool m_hovered = false;
    std::function<void()> m_action;
};

// The popover's "All Displays" section: Dark Mode, Night Shift and True Tone, read from the system
// and kept fresh while shown; a tap shows the new state at once and asks the display store to switch.
class GlobalControlsView : public popover::PopoverSection {
    Q_OBJECT
public:
    explicit GlobalControlsView(QWidget* parent = nullptr);
    ~GlobalControlsView() override;

    const globalcontrols::States& states() const { return m_states; }
    QList<globalcontrols::Item> visibleItems() const;
    GlobalToggleButton* button(globalcontrols::Item item) const;

    void refreshStates();
    void toggleDarkMode();
    void toggleNightShift();
    void toggleTrueTone();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void startObservingNightShift();
    void stopObservingNightShift();
    void rebuild();

    globalcontrols::States m_states;
    QList<globalcontrols::Item> m_shownItems;
    QList<GlobalToggleButton*> m_buttons;
    bool m_observing = false;
};
