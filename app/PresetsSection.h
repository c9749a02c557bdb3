#pragma once

#include "app/PopoverSection.h"
#include "presets/Preset.h"

#include <QAbstractButton>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class ActionButton;
class QMenu;

namespace presetsection {

// The number of presets shown as buttons, from the setting: the settings window offers 1 to 20, and a
// value edited by hand outside that range is held to it.
int visiblePresetCount(qint64 stored);

enum class ItemKind { preset, more, create };
struct FlowItem {
    ItemKind kind;
    QString presetName; // preset items
    bool operator==(const FlowItem&) const = default;
};

// What the section shows for the stored presets (none: they cannot be read, shown as none at all).
struct Lists {
    std::vector<Preset> visible;
    std::vector<Preset> overflow;
    QList<FlowItem> items;
    QString createTitle;
};
Lists sectionLists(const std::optional<std::vector<Preset>>& presets, qint64 maxVisiblePresets);

// Asks for a new preset's name; none when the person cancelled. Replaced by tests.
using NamePrompt = std::function<std::optional<QString>()>;
NamePrompt& namePrompt();

} // namespace presetsection

// One preset's button: its name, lit in the accent for a moment after a click, which applies the preset.
class PresetButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int highlightMs = 800;

    PresetButton(const Preset& preset, int maxWidth, QWidget* parent = nullptr);

    const Preset& preset() const { return m_preset; }
    bool isActive() const { return m_active; }
    // Applies the preset and lights the button until 0.8 s later.
    void activate();
    // The context menu's entries, afresh: "Edit Preset" where preset windows exist, else none.
    QMenu* makeContextMenu();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The name as drawn on a button this wide: isolated, on at most two lines, cut short past them.
    QString shownName(int width) const;
    // Its lines there, as drawn.
    QStringList shownLines(int width) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    Preset m_preset;
    int m_maxWidth;
    bool m_active = false;
    bool m_hovered = false;
};

// The "More" menu's label: the presets that did not fit, applied without any highlight.
class MorePresetsButton : public QAbstractButton {
    Q_OBJECT
public:
    MorePresetsButton(const std::vector<Preset>& presets, QWidget* parent = nullptr);
    QMenu* menu() const { return m_menu; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    QMenu* m_menu;
};

// The popover's "Presets" section: the first presets as buttons, "More" with the rest and a button
// that creates a preset. Re-reads the stored presets whenever they, the displays or the setting change.
class PresetsContainerView : public popover::PopoverSection {
    Q_OBJECT
public:
    explicit PresetsContainerView(QWidget* parent = nullptr);

    QList<presetsection::FlowItem> items() const { return m_items; }
    QList<PresetButton*> presetButtons() const;
    MorePresetsButton* moreButton() const;
    ActionButton* createButton() const;

    // The create button's action.
    void createPreset();
    // Rebuilds the buttons from the stored presets now.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void queueRefresh();

    QList<presetsection::FlowItem> m_items;
    QList<QWidget*> m_itemWidgets;
    bool m_refreshQueued = false;
    bool m_staleWhileHidden = false;
};
