/*
 * Builds and draws the row of compact buttons on a display card. cardButtonEntries maps the button
 * types reported by buttonTypes for a card to CardButtonEntry values (kind, English title, symbol,
 * outline flag), skipping types that draw nothing. CardButton holds one entry, shows its
 * translated title as the button text and paints it. paintCardButtonFrame draws the shared rounded
 * frame and returns its path, so CardButton can stroke a second, green outline on the same shape
 * for outlined entries. Colours are looked up from the current scheme on each paint.
 */
#include "panel/CardButtonRow.h"

#include "ui/Icons.h"
#include "ui/KeyboardFocus.h"
#include "ui/Scheme.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace {

// Pixel layout shared by sizeHint and paintEvent: side padding, top and bottom padding, symbol
// side, and the gap between symbol and title.
constexpr int insetX = 8;
constexpr int insetY = 4;
constexpr int symbolSide = 13;
constexpr int gap = 4;

QFont buttonFont(QFont font)
{
    font.setPixelSize(12);
    return font;
}

// Looks the English title up in the "DisplayControl" context; a title with no translation comes
// back unchanged.
QString translated(const QString& title)
{
    return QCoreApplication::translate("DisplayControl", qPrintable(title));
}

} // namespace

// Order follows buttonTypes(facts). The control-mode button needs a preference, and the power
// button only appears in the external and smart-TV control modes given by effectiveControlMode.
// The three input-selection types share one title and symbol, pairing entries carry no title or
// symbol, and the smart-volume type adds nothing. Only the HDR outline depends on hdrOn; the
// sync-offset entry is always outlined.
QList<CardButtonEntry> cardButtonEntries(const CardFacts& facts, bool hdrOn)
{
    using T = DisplayControlButtonType;
    const DisplayType mode = effectiveControlMode(facts);
    const QString input = QStringLiteral("Input Source");
    const QString cable = QStringLiteral("cable.connector");
    const QString remote = QStringLiteral("appletvremote.gen3.fill");
    QList<CardButtonEntry> entries;
    for (const T type : buttonTypes(facts)) {
        switch (type) {
        case T::controlMode:
            if (facts.preference)
                entries.append({type, CardButtonKind::menu, QStringLiteral("Control Mode"),
                                QStringLiteral("point.3.connected.trianglepath.dotted")});
            break;
        case T::inputSelection:
        case T::samsungInputSources:
        case T::lgInputSources:
            entries.append({type, CardButtonKind::menu, input, cable});
            break;
        case T::resolution:
            entries.append({type, CardButtonKind::menu, QStringLiteral("Resolution"), QStringLiteral("camera.metering.multispot")});
            break;
        case T::hdr:
            entries.append({type, CardButtonKind::action, QStringLiteral("HDR"), QStringLiteral("sparkles"), hdrOn});
            break;
        case T::power:
            if (mode == DisplayType::external || mode == DisplayType::samsungSmart || mode == DisplayType::lgSmart)
                entries.append({type, CardButtonKind::action, QStringLiteral("Turn Off"), QStringLiteral("power.circle")});
            break;
        case T::more:
            entries.append({type, CardButtonKind::menu, QStringLiteral("More"), QString()});
            break;
        case T::syncOffset:
            entries.append({type, CardButtonKind::popover, QStringLiteral("Sync Offsets"),
                            QStringLiteral("slider.horizontal.below.square.filled.and.square"), true});
            break;
        case T::samsungSmartControl:
        case T::lgSmartControl:
            entries.append({type, CardButtonKind::pairing, QString(), QString()});
            break;
        case T::samsungSmartVolume:
            break; // only turns the volume row into a stepper
        case T::samsungRemote:
        case T::lgRemote:
            entries.append({type, CardButtonKind::popover, QStringLiteral("Remote"), remote});
            break;
        case T::samsungVisualControlSelection:
            entries.append({type, CardButtonKind::menu, QStringLiteral("Smart Control Settings"), QString()});
            break;
        }
    }
    return entries;
}

// The lighter green is used for the dark scheme, the darker green for any other scheme.
QColor activeOutlineColor(ui::ColorScheme scheme)
{
    return scheme == ui::ColorScheme::dark ? QColor(48, 209, 88) : QColor(14, 112, 14);
}

// The path is inset half a pixel so the 1 px stroke lands on whole pixels; while pressed, the
// outline colour also fills the shape. The focus ring is inset one pixel and uses the same 10 px
// radius.
QPainterPath paintCardButtonFrame(QPainter& painter, const QAbstractButton& button, const ui::Palette& colors)
{
    QPainterPath shape;
    shape.addRoundedRect(QRectF(button.rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    if (button.isDown())
        painter.fillPath(shape, colors.outline);
    painter.setPen(QPen(colors.outline, 1));
    painter.drawPath(shape);
    if (ui::showsFocusRing(&button))
        ui::paintFocusRing(painter, QRectF(button.rect()).adjusted(1, 1, -1, -1), 10);
    return shape;
}

CardButton::CardButton(const CardButtonEntry& entry, QWidget* parent) : QAbstractButton(parent), m_entry(entry)
{
    setFont(buttonFont(font()));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    ui::makeKeyboardButton(this);
    setText(translated(entry.title));
}

// Equal entries return early, so re-applying an unchanged model costs no relayout or repaint;
// otherwise the title is retranslated and geometry invalidated because the width depends on it.
void CardButton::setEntry(const CardButtonEntry& entry)
{
    if (entry == m_entry)
        return;
    m_entry = entry;
    setText(translated(entry.title));
    updateGeometry();
    update();
}

// The gap is counted only when there is both a symbol and text, so a symbol-only button is 13 + 16
// = 29 wide. Example: a 50 px title with a symbol and font height 14 gives 50 + 13 + 4 + 16 = 83
// by max(14, 13) + 8 = 22.
QSize CardButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    int w = metrics.horizontalAdvance(text());
    if (!m_entry.symbol.isEmpty())
        w += symbolSide + (text().isEmpty() ? 0 : gap);
    const int h = std::max(metrics.height(), symbolSide);
    return {w + 2 * insetX, h + 2 * insetY};
}

void CardButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::ColorScheme scheme = ui::currentColorScheme();
    const ui::Palette colors = ui::palette(scheme);
    const QPainterPath shape = paintCardButtonFrame(p, *this, colors);
    // Outlined entries get a 0.6 px stroke in the scheme's active green over the frame's 1 px
    // outline.
    if (m_entry.outlined) {
        p.setPen(QPen(activeOutlineColor(scheme), 0.6));
        p.drawPath(shape);
    }
    // A disabled button draws both its symbol and its title in the secondary text colour.
    const QColor ink = isEnabled() ? colors.text : colors.secondaryText;
    int x = insetX;
    if (!m_entry.symbol.isEmpty()) {
        const QPixmap pixmap = ui::symbolPixmap(m_entry.symbol, symbolSide, ink, devicePixelRatioF());
        p.drawPixmap(QRectF(x, (height() - symbolSide) / 2.0, symbolSide, symbolSide), pixmap, QRectF(pixmap.rect()));
        x += symbolSide + gap;
    }
    p.setPen(ink);
    p.setFont(font());
    // The title is left-aligned after the symbol and clipped before the right inset.
    p.drawText(QRect(x, 0, width() - x - insetX, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

#include "moc_CardButtonRow.cpp"
