/*
 * Builds the popover that edits one preset row's levels with sliders. presetValueControls reads
 * which levels a display offers, and presetSliderRows turns those into ordered rows.
 * PresetSliderPopoverView makes one NeoSlider per row, and each slider's binding reads and writes
 * the model's row by index. PresetValuePopover::open checks the row, builds the content for its
 * current display and places the popover at the anchor; an accepted close emits dismissed. The row
 * and slider vectors are parallel, filled together in the constructor.
 */
#include "platform/GuiApplication.h"

#include "editors/PresetValuePopover.h"

#include "core/Display.h"
#include "core/DisplayStore.h"
#include "editors/ScheduleWidgets.h"
#include "panel/DisplayCardModel.h"
#include "panel/NeoSlider.h"
#include "ui/Icons.h"
#include "ui/Scheme.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace {

constexpr int valuePopoverWidth = 280;
constexpr int valuePopoverInset = 16;
constexpr int valuePopoverSpacing = 16;
constexpr int valuePopoverRowSpacing = 6;
constexpr int valuePopoverGap = 4; // between the button and the popover

QString valuePopoverText(const char* text)
{
    return QCoreApplication::translate("PresetValuePopover", text);
}

// The row's symbol beside its name, small and in the secondary colour.
QWidget* valueRowLabel(const PresetSliderRow& row, QWidget* parent)
{
    auto* label = new QWidget(parent);
    auto* line = new QHBoxLayout(label);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    auto* symbol = new QLabel(label);
    // The symbol is drawn once here, at the parent's pixel ratio, in the secondary text colour.
    symbol->setPixmap(ui::symbolPixmap(row.symbol, 12, ui::palette(ui::currentColorScheme()).secondaryText,
                                       parent->devicePixelRatioF()));
    line->addWidget(symbol);
    line->addWidget(ScheduleWidgets::label(row.label, 11, QFont::Normal, ScheduleWidgets::Tone::secondary, label));
    line->addStretch(1);
    return label;
}

} // namespace

PresetValueControls presetValueControls(const Display& display)
{
    // The control list is visibleControls of the card facts, so the popover offers the same levels
    // the control card shows.
    const CardFacts facts = readCardFacts(display, DisplayStore::shared(), false, true);
    return PresetValueControls{visibleControls(facts), facts.ultraBrightEligible};
}

// Reads the full controls and drops the UltraBright flag.
QList<ControlType> sliderControls(const Display& display)
{
    return presetValueControls(display).controls;
}

std::vector<PresetSliderRow> presetSliderRows(const PresetValueControls& controls)
{
    std::vector<PresetSliderRow> rows;
    if (controls.controls.contains(ControlType::brightness))
        rows.push_back({PresetLevel::brightness, valuePopoverText("Brightness"), QStringLiteral("sun.min")});
    // UltraBright gets a row whenever the display is eligible, whatever its stored level; the
    // summary, unlike this, needs a level of at least 1.
    if (controls.supportsUltraBright)
        rows.push_back({PresetLevel::xdrBrightness, valuePopoverText("UltraBright"), QStringLiteral("sun.max")});
    if (controls.controls.contains(ControlType::contrast))
        rows.push_back({PresetLevel::contrast, valuePopoverText("Contrast"), QStringLiteral("circle.lefthalf.filled")});
    if (controls.controls.contains(ControlType::volume))
        rows.push_back({PresetLevel::volume, valuePopoverText("Volume"), QStringLiteral("speaker.wave.2")});
    return rows;
}

// --- PresetSliderPopoverView ---------------------------------------------------------------------

PresetSliderPopoverView::PresetSliderPopoverView(PresetEditorViewModel& model, int rowIndex,
                                                 const PresetValueControls& controls, QWidget* parent)
    : QWidget(parent), m_model(&model), m_rowIndex(rowIndex), m_rows(presetSliderRows(controls))
{
    setObjectName(QStringLiteral("PresetSliderPopoverView"));
    // Only the width is fixed; the height follows the rows, from a title alone up to four sliders.
    setFixedWidth(valuePopoverWidth);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(valuePopoverInset, valuePopoverInset, valuePopoverInset, valuePopoverInset);
    stack->setSpacing(valuePopoverSpacing);
    QLabel* title = ScheduleWidgets::label(valuePopoverText("Adjust Preset Values"), 13, QFont::Bold,
                                           ScheduleWidgets::Tone::primary, this);
    title->setContentsMargins(0, 0, 0, 4);
    stack->addWidget(title);

    // The bindings capture a QPointer copy rather than this, so a slider whose model is gone reads
    // 0 and writes nothing.
    QPointer<PresetEditorViewModel> guarded = m_model;
    for (const PresetSliderRow& row : m_rows) {
        const PresetLevel level = row.level;
        IntBinding binding{
            [guarded, rowIndex, level] {
                // The index is checked on every read because the model's rows can change while the
                // popover is open.
                if (!guarded || rowIndex < 0 || rowIndex >= int(guarded->displays().size()))
                    return 0;
                return guarded->displays()[size_t(rowIndex)].shownLevel(level);
            },
            [guarded, rowIndex, level](int percent) {
                if (!guarded || rowIndex < 0 || rowIndex >= int(guarded->displays().size()))
                    return;
                // The row is copied, one level is changed, and the whole row is written back
                // through setRow, so its other fields stay as they were.
                DisplayPresetViewModel edited = guarded->displays()[size_t(rowIndex)];
                // A display that went away keeps what its preset stored.
                if (!edited.display)
                    return;
                edited.setLevel(level, percent);
                guarded->setRow(rowIndex, edited);
            },
        };
        auto* column = new QVBoxLayout;
        column->setSpacing(valuePopoverRowSpacing);
        column->addWidget(valueRowLabel(row, this));
        auto* slider = new NeoSlider(std::move(binding), row.symbol, true, true, this);
        slider->setObjectName(QStringLiteral("PresetValueSlider"));
        column->addWidget(slider);
        stack->addLayout(column);
        // Pushed in the same order as m_rows, which slider() relies on.
        m_sliders.push_back(slider);
    }
    // Any change to the model's rows, from a slider here or from elsewhere, makes every slider
    // reread its value through its getter.
    connect(&model, &PresetEditorViewModel::displaysChanged, this, &PresetSliderPopoverView::rowsChanged);
}

NeoSlider* PresetSliderPopoverView::slider(PresetLevel level) const
{
    // Linear search over at most four rows; the index found in m_rows picks the slider at the same
    // index.
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].level == level)
            return m_sliders[i];
    return nullptr;
}

void PresetSliderPopoverView::rowsChanged()
{
    for (NeoSlider* slider : m_sliders)
        slider->externalValueChanged();
}

// --- PresetValuePopover --------------------------------------------------------------------------

PresetValuePopover* PresetValuePopover::open(QWidget* anchor, PresetEditorViewModel& model, int rowIndex)
{
    if (!anchor || rowIndex < 0 || rowIndex >= int(model.displays().size()))
        return nullptr;
    // The controls come from the display as it is now; the set of rows stays fixed while the
    // popover is open, and only slider values follow later changes.
    const DisplayPtr display = model.displays()[size_t(rowIndex)].display;
    if (!display)
        return nullptr;
    // place() positions the popover at its anchor before show() makes it visible.
    auto* popover = new PresetValuePopover(anchor, new PresetSliderPopoverView(model, rowIndex, presetValueControls(*display)));
    popover->place();
    popover->show();
    return popover;
}

PresetValuePopover::PresetValuePopover(QWidget* anchor, PresetSliderPopoverView* content)
    : AnchoredPopover(anchor, content, ui::PopoverAlignment::centred, valuePopoverGap), m_content(content)
{
    setObjectName(QStringLiteral("PresetValuePopover"));
    // SetFixedSize makes the popover take its content's size.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

int PresetValuePopover::rowIndex() const
{
    return m_content->rowIndex();
}

void PresetValuePopover::keyPressEvent(QKeyEvent* event)
{
    // Escape closes the popover; other keys go to the default handling.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PresetValuePopover::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    // dismissed is emitted only for an accepted close, so a refused close leaves the button still
    // reporting the popover as shown.
    if (event->isAccepted())
        Q_EMIT dismissed();
}

#include "moc_PresetValuePopover.cpp"
