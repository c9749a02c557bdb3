#pragma once

#include "panel/DisplayCardModel.h"

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QString>

class QPainter;
class QPainterPath;

namespace ui {
enum class ColorScheme;
struct Palette;
}

// How a button of the card's row behaves.
enum class CardButtonKind { menu, action, popover, pairing };

struct CardButtonEntry {
    DisplayControlButtonType type = DisplayControlButtonType::more;
    CardButtonKind kind = CardButtonKind::menu;
    QString title;   // English; translated when drawn
    QString symbol;  // empty: none
    bool outlined = false; // the green active outline
    bool operator==(const CardButtonEntry&) const = default;
};

// The controls of the row, in order: one per button type that draws something. `hdrOn` lights the
// HDR button's outline; the sync-range button is always outlined.
QList<CardButtonEntry> cardButtonEntries(const CardFacts& facts, bool hdrOn);

// The green of an active outline in a scheme.
QColor activeOutlineColor(ui::ColorScheme scheme);

// Draws the thin rounded outline every button of the row wears, filled while pressed; returns its shape.
QPainterPath paintCardButtonFrame(QPainter& painter, const QAbstractButton& button, const ui::Palette& colors);

// A compact borderless button with a symbol and a title in a thin rounded outline; an active one wears
// a second, green outline.
class CardButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CardButton(const CardButtonEntry& entry, QWidget* parent = nullptr);

    const CardButtonEntry& entry() const { return m_entry; }
    void setEntry(const CardButtonEntry& entry);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CardButtonEntry m_entry;
};
