/*
 * Builds the row summary of a display preset and the button that carries it. presetSummaryItems
 * and presetSummaryNote turn a row and the controls its display offers into plain values.
 * PresetSummaryView lays those out as symbol-and-number pairs plus an optional note label, and
 * paints the rounded box. PresetValuesButton owns one view and recomputes both values whenever the
 * model's displays change. It also opens the value popover on click, and it caches the controls
 * per display pointer, so they are reread only when the row's display object changes.
 */
#include "platform/GuiApplication.h"

#include "editors/PresetSummaryView.h"

#include "editors/ScheduleWidgets.h"
#include "ui/Icons.h"
#include "ui/KeyboardFocus.h"
#include "ui/Scheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

// Sizes in points: the symbol pixmap, the gap between symbol and number, the gap between items,
// and the box's corner radius, which the focus ring reuses.
constexpr int summarySymbolPoints = 12;
constexpr int summaryValueSpacing = 2;
constexpr int summaryItemSpacing = 12;
constexpr double summaryCornerRadius = 6;

// The translated text keeps the literal "%lld", which is swapped for the plain number without
// printf formatting; "Brightness: %lld" with 40 gives "Brightness: 40".
QString summaryToolTip(const char* text, int value)
{
    return QCoreApplication::translate("PresetSummaryView", text).replace(QLatin1String("%lld"), QString::number(value));
}

// The symbol, then the number; the tooltip names the value.
QWidget* summaryItemWidget(const PresetSummaryItem& item, QWidget* parent)
{
    auto* widget = new QWidget(parent);
    widget->setObjectName(QStringLiteral("PresetSummaryItem"));
    widget->setToolTip(item.toolTip);
    auto* line = new QHBoxLayout(widget);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(summaryValueSpacing);
    auto* symbol = new QLabel(widget);
    symbol->setObjectName(QStringLiteral("PresetSummarySymbol"));
    // The drawing is a lambda that captures the label and the symbol name by value, so
    // ui::followSchemeColors can run it again without the item; it draws in the scheme's text
    // colour at the label's pixel ratio.
    ui::followSchemeColors(symbol, [symbol, name = item.symbol] {
        symbol->setPixmap(ui::symbolPixmap(name, summarySymbolPoints, ui::palette(ui::currentColorScheme()).text, symbol->devicePixelRatioF()));
    });
    line->addWidget(symbol, 0, Qt::AlignVCenter);
    // The object name lets setItems find this label later and change only its text.
    QLabel* value = ScheduleWidgets::label(QString::number(item.value), 12, QFont::Normal, ScheduleWidgets::Tone::primary, widget);
    value->setObjectName(QStringLiteral("PresetSummaryValue"));
    line->addWidget(value, 0, Qt::AlignVCenter);
    return widget;
}

} // namespace

std::vector<PresetSummaryItem> presetSummaryItems(const DisplayPresetViewModel& row, const PresetValueControls& controls)
{
    std::vector<PresetSummaryItem> items;
    // Each item takes the value the row stores for the level, so the order of the calls below
    // fixes the item order: brightness, UltraBright, contrast, volume.
    const auto add = [&](PresetLevel level, const char* symbol, const char* toolTip) {
        // A level left alone is not saved, so there is no number to show for it.
        if (const auto value = row.level(level))
            items.push_back({level, QLatin1String(symbol), *value, summaryToolTip(toolTip, *value)});
    };
    if (controls.controls.contains(ControlType::brightness))
        add(PresetLevel::brightness, "sun.min", "Brightness: %lld");
    // UltraBright shows only when the display supports it and the row's level is at least 1; an
    // unset or 0 level adds nothing, though the popover still offers its slider.
    if (controls.supportsUltraBright && row.xdrBrightness.value_or(0) >= 1)
        add(PresetLevel::xdrBrightness, "sun.max", "UltraBright Brightness: %lld");
    if (controls.controls.contains(ControlType::contrast))
        add(PresetLevel::contrast, "circle.lefthalf.filled", "Contrast: %lld");
    if (controls.controls.contains(ControlType::volume))
        add(PresetLevel::volume, "speaker.wave.2", "Volume: %lld");
    return items;
}

std::optional<PresetSummaryNote> presetSummaryNote(const DisplayPresetViewModel& row, const PresetValueControls& controls)
{
    // A note appears only when the display offers controls and none has a stored value; with no
    // controls the summary stays empty, and with any item there is nothing to explain.
    if (controls.controls.isEmpty() || !presetSummaryItems(row, controls).empty())
        return std::nullopt;
    const auto text = [](const char* t) { return QCoreApplication::translate("PresetSummaryView", t); };
    // Levels the display itself never reported (a monitor that does not answer DDC) are not worth storing.
    const bool reported = row.display
        && std::any_of(controls.controls.begin(), controls.controls.end(),
                       [&](ControlType control) { return row.display->isKnown(control); });
    // A row without a display falls through to "Unchanged"; only a present display that knows none
    // of the offered controls gets "Not reported".
    if (!reported && row.display)
        return PresetSummaryNote{text("Not reported"),
                                 text("The display did not report its levels, so this preset leaves them unchanged. "
                                      "Click to set them.")};
    return PresetSummaryNote{text("Unchanged"), text("This preset leaves the display's levels unchanged. Click to set them.")};
}

// --- PresetSummaryView ---------------------------------------------------------------------------

PresetSummaryView::PresetSummaryView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PresetSummaryView"));
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(8, 4, 8, 4);
    line->setSpacing(summaryItemSpacing);
    // SetFixedSize makes the view take exactly its layout's size hint, so it grows and shrinks as
    // items and the note come and go.
    line->setSizeConstraint(QLayout::SetFixedSize);
    // The summary takes no click (a press goes on to the button it labels) but is hovered: its values and
    // its note explain themselves in tooltips.
}

void PresetSummaryView::setItems(const std::vector<PresetSummaryItem>& items)
{
    // Equality covers level, symbol, value and tooltip, so an unchanged refresh costs nothing.
    if (items == m_items)
        return;
    // The four-iterator std::equal is false when the lengths differ, so a new item count always
    // takes the full rebuild below.
    const bool sameSymbols = std::equal(items.begin(), items.end(), m_items.begin(), m_items.end(),
                                        [](const PresetSummaryItem& a, const PresetSummaryItem& b) { return a.symbol == b.symbol; });
    m_items = items;
    if (sameSymbols) {
        // Only numbers moved (a slider is being dragged): no new widgets, no symbols drawn again.
        for (int i = 0; i < int(m_items.size()); ++i) {
            // Layout positions 0 to n-1 are the item widgets in item order, which the rebuild and
            // setNote's re-append of the note keep true. For example, old {sun.min 40,
            // speaker.wave.2 30} and new {sun.min 55, speaker.wave.2 30} keep both widgets, and
            // only the first value label becomes "55".
            QWidget* widget = layout()->itemAt(i)->widget();
            widget->setToolTip(m_items[size_t(i)].toolTip);
            widget->findChild<QLabel*>(QStringLiteral("PresetSummaryValue"))->setText(QString::number(m_items[size_t(i)].value));
        }
        return;
    }
    // takeAt(0) empties the layout front to back; item widgets are deleted, but the note label is
    // kept because m_noteLabel still points to it and it is reused.
    while (QLayoutItem* old = layout()->takeAt(0)) {
        if (old->widget() != m_noteLabel)
            delete old->widget();
        delete old;
    }
    for (const PresetSummaryItem& item : m_items)
        layout()->addWidget(summaryItemWidget(item, this));
    // The note label goes back last so it stays after the rebuilt items.
    if (m_noteLabel)
        layout()->addWidget(m_noteLabel);
    updateGeometry();
    update();
}

void PresetSummaryView::setNote(const std::optional<PresetSummaryNote>& note)
{
    if (note == m_note)
        return;
    m_note = note;
    // The label is made on the first call only and then kept, even when the note later becomes
    // empty.
    if (!m_noteLabel) {
        m_noteLabel = ScheduleWidgets::label(QString(), 12, QFont::Normal, ScheduleWidgets::Tone::secondary, this);
        m_noteLabel->setObjectName(QStringLiteral("PresetSummaryNote"));
    }
    // After the items, whatever was built since.
    layout()->removeWidget(m_noteLabel);
    layout()->addWidget(m_noteLabel);
    m_noteLabel->setText(note ? note->text : QString());
    // A missing note hides the label and clears the view's own tooltip, which is where the note's
    // explanation shows on hover.
    m_noteLabel->setVisible(note.has_value());
    setToolTip(note ? note->toolTip : QString());
    updateGeometry();
    update();
}

void PresetSummaryView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = ui::palette(ui::currentColorScheme()).text;
    QPainterPath box;
    // Insetting by half a pixel puts the 1-pixel outline on pixel centres, so it stays crisp and
    // inside the widget.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    box.addRoundedRect(bounds, summaryCornerRadius, summaryCornerRadius);
    // Fill and outline are the scheme's text colour at 5% and 10% opacity.
    painter.fillPath(box, ui::withOpacity(primary, 0.05));
    painter.setPen(QPen(ui::withOpacity(primary, 0.1), 1));
    painter.drawPath(box);
    // Inside its button it covers the button whole, so it carries the button's focus ring.
    if (auto* button = qobject_cast<const QAbstractButton*>(parentWidget()); button && ui::showsFocusRing(button))
        ui::paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), summaryCornerRadius);
}

// --- PresetValuesButton --------------------------------------------------------------------------

PresetValuesButton::PresetValuesButton(PresetEditorViewModel& model, int rowIndex, QWidget* parent)
    : QAbstractButton(parent), m_model(&model), m_rowIndex(rowIndex), m_summary(new PresetSummaryView(this))
{
    setObjectName(QStringLiteral("PresetValuesButton"));
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_summary);
    ui::makeKeyboardButton(this);
    connect(this, &QAbstractButton::clicked, this, &PresetValuesButton::openPopover);
    // Any change of the model's rows updates the summary; whether the controls are reread is left
    // to refreshSummary.
    connect(&model, &PresetEditorViewModel::displaysChanged, this, &PresetValuesButton::refreshSummary);
    // Runs last, once m_summary exists, so the first summary shows straight away.
    refreshControls();
}

void PresetValuesButton::refreshControls()
{
    // Both are cleared first, so a row that is out of range or has no display ends with no
    // controls and a null cached display.
    m_controls = {};
    m_controlsDisplay.reset();
    if (m_model && m_rowIndex >= 0 && m_rowIndex < int(m_model->displays().size()))
        if (const DisplayPtr& display = m_model->displays()[size_t(m_rowIndex)].display) {
            m_controls = presetValueControls(*display);
            m_controlsDisplay = display;
        }
    // refreshSummary then finds the cached display equal to the row's, so it does not call back
    // here.
    refreshSummary();
}

void PresetValuesButton::refreshSummary()
{
    if (!m_model || m_rowIndex < 0 || m_rowIndex >= int(m_model->displays().size()))
        return;
    const DisplayPresetViewModel& row = m_model->displays()[size_t(m_rowIndex)];
    // A different display pointer, including one that became null, means the cached controls
    // belong to another display; refreshControls rereads them and returns here once.
    if (row.display != m_controlsDisplay)
        return refreshControls();
    // The display went away: its values can no longer be edited.
    if (!row.display && m_popover)
        m_popover->close();
    // Items go first; setNote then moves the note label to the end anyway.
    m_summary->setItems(presetSummaryItems(row, m_controls));
    m_summary->setNote(presetSummaryNote(row, m_controls));
}

void PresetValuesButton::openPopover()
{
    // A press while the popover is open raises it instead of opening a second one.
    if (m_popover) {
        m_popover->raise();
        return;
    }
    if (!m_model)
        return;
    // Null when the row has no connected display; then nothing shows and no signal is sent.
    m_popover = PresetValuePopover::open(this, *m_model, m_rowIndex);
    if (!m_popover)
        return;
    // m_popover is a QPointer, so it turns null once the popover is deleted, and the next press
    // opens a fresh one.
    connect(m_popover, &PresetValuePopover::dismissed, this, [this] { Q_EMIT popoverShownChanged(false); });
    Q_EMIT popoverShownChanged(true);
}

QSize PresetValuesButton::sizeHint() const
{
    // The button's layout has zero margins, so the summary's fixed size is the button's size.
    return m_summary->sizeHint();
}

void PresetValuesButton::paintEvent(QPaintEvent*)
{
    // A plain button: the summary is all there is to see.
}

#include "moc_PresetSummaryView.cpp"
