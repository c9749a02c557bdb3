#pragma once

#include "widget/WidgetLinks.h"

#include <QAbstractButton>
#include <QColor>
#include <QDateTime>
#include <QList>
#include <QPainterPath>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;

namespace ui {
class FlowLayout;
}

// The presets widget: the stored preset names as coloured capsules that activate their preset.
namespace widget {

enum class WidgetFamily { systemSmall, systemMedium, systemLarge, systemExtraLarge };

// "small", "medium", "large", "extra-large"; none for anything else.
std::optional<WidgetFamily> widgetFamilyNamed(const QString& name);
// How many capsules a family shows: 2, 5, 12, 16.
int maxItems(WidgetFamily family);
// The widget's size in each family: small is square, each next one larger.
QSize widgetSize(WidgetFamily family);

// The eight capsule colours, at 16 % opacity by the hex colour rule.
const QList<QColor>& widgetPalette();

struct PresetItem {
    QString name;
    std::optional<QColor> color; // none: the capsule has no background
    bool operator==(const PresetItem&) const = default;
};

// Each name with the palette colour at its position; the ninth starts the palette again.
QList<PresetItem> widgetItems(const QStringList& names);
// The first maxItems of `items`.
QList<PresetItem> visibleItems(const QList<PresetItem>& items, WidgetFamily family);

// The timeline's entry: when to render, and what (the view reads the stored names itself).
struct PresetsCollection {
    QDateTime date;
    QList<PresetItem> presets;
};

struct PresetsTimeline {
    enum class ReloadPolicy { atEnd };
    QList<PresetsCollection> entries;
    ReloadPolicy policy = ReloadPolicy::atEnd;
};

namespace provider {
PresetsCollection placeholder();
// Two sample presets for a gallery.
PresetsCollection snapshot();
// One entry of the stored names, now.
PresetsTimeline timeline();
} // namespace provider

// The texts the widget shows.
QString widgetCaption();
QString widgetTitle();
QString widgetEmptyText();

// One capsule: the "person.fill" symbol and the name on the item's colour; a click opens its link.
class PresetCapsule : public QAbstractButton {
    Q_OBJECT
public:
    PresetCapsule(const PresetItem& item, QWidget* parent = nullptr);
    const PresetItem& item() const { return m_item; }
    QUrl link() const { return presetURL(m_item.name); }
    QSize sizeHint() const override;
    // The name as drawn at the current width: isolated, cut short with "…" where the row is narrower.
    QString shownName() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect textRect() const;

    PresetItem m_item;
};

// The widget's content: caption, title, then the capsules (or the empty text). It reads the stored
// names each time it reloads.
class PresetsWidgetView : public QWidget {
    Q_OBJECT
public:
    PresetsWidgetView(WidgetFamily family, OpenLink openLink, QWidget* parent = nullptr);

    WidgetFamily family() const { return m_family; }
    void reload();
    QList<PresetCapsule*> capsules() const;
    bool showsEmptyText() const;
    // The container's rounded outline.
    QPainterPath outline() const;
    QColor containerColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WidgetFamily m_family;
    OpenLink m_openLink;
    QLabel* m_caption;
    QLabel* m_title;
    QLabel* m_empty;
    QWidget* m_capsules;
    ui::FlowLayout* m_flow;
};

} // namespace widget
