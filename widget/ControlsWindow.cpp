/*
 * Builds the Controls window and its configuration dialog on top of ControlPlacements and the
 * control content functions. The window shows an Add row for each kind and a row for each
 * placement (tile, Configure, Remove). It rebuilds every row from the placements on each `changed`
 * signal and puts keyboard focus back where it was. Adding saves an unconfigured placement and
 * opens the dialog on it; accepting the dialog finds that placement again by value and replaces
 * it. Tiles draw from a ControlTileContent snapshot, pressing one reads the current placement to
 * build its link, and failed saves show the placements' lastFailure in a notice.
 */
#include "widget/ControlsWindow.h"

#include "widget/WidgetText.h"
#include "ui/ElidedLabel.h"
#include "ui/Icons.h"
#include "ui/KeyboardFocus.h"
#include "ui/Scheme.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace widget {
namespace {

// Plain text, so a name holding markup shows as written; a secondary label takes the secondary
// colour again whenever the scheme changes.
QLabel* plainLabel(const QString& content, int pixels, QFont::Weight weight = QFont::Normal, bool secondary = false)
{
    auto* label = new QLabel(content);
    label->setTextFormat(Qt::PlainText);
    label->setFont(pixelFont(pixels, weight));
    if (secondary) {
        ui::followSchemeColors(label, [label] {
            QPalette p = label->palette();
            p.setColor(QPalette::WindowText, ui::palette(ui::currentColorScheme()).secondaryText);
            label->setPalette(p);
        });
    }
    return label;
}

// The same for every tile: sizeHint returns it, and paintEvent derives the text area from it.
constexpr QSize tileSize{260, 64};
constexpr int tileIcon = 32;

// Where a schedule option keeps its two parts.
constexpr int optionNameRole = Qt::UserRole;
// The name sits at UserRole and the trigger at UserRole + 1; a null name marks a preset option,
// which takes one line.
constexpr int optionTriggerRole = Qt::UserRole + 1;
// Space kept inside each edge of an option; shownOption subtracts twice this from the item width
// so its lines match what paint draws.
constexpr int optionPadding = 6;

// The lines an option shows in `width`: a preset's name, cut short where it does not fit; or a schedule in
// two lines, the preset's name, cut short, over the trigger and state, whole, so two schedules of one
// preset stay apart however long its name.
QStringList optionLines(const QModelIndex& index, const QFontMetrics& metrics, int width)
{
    // Preset options store only their display text, while schedule options store both parts, so
    // the null check picks the layout.
    if (index.data(optionNameRole).isNull())
        return {ui::elidedName(index.data(Qt::DisplayRole).toString(), metrics, width, Qt::ElideRight)};
    return scheduleOptionLines(index.data(optionNameRole).toString(), index.data(optionTriggerRole).toString(), metrics, width);
}

// An option with room around its lines, so that the focus ring along its edge never crosses its text.
class OptionDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Draws in two passes: the style paints background, selection and focus with the text blanked,
    // then the lines are drawn, inset by optionPadding and one font height apart.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        item.text.clear(); // the background, selection and focus only
        const QWidget* view = option.widget;
        // Without a view, the application style is used.
        QStyle* style = view ? view->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, view);

        // Example: a 300-pixel-wide row leaves 288 pixels for the lines, the same width
        // shownOption measures.
        const QRect text = option.rect.adjusted(optionPadding, optionPadding, -optionPadding, -optionPadding);
        const QStringList lines = optionLines(index, option.fontMetrics, text.width());
        const bool selected = option.state & QStyle::State_Selected;
        // A disabled list takes the disabled ink, so its lines dim like other item text.
        const QPalette::ColorGroup group = option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        const QColor ink = option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
        const int line = option.fontMetrics.height();
        painter->save();
        painter->setFont(option.font);
        for (int i = 0; i < lines.size(); ++i) {
            // The first line always uses the item ink; later lines turn secondary only when
            // unselected, so they stay readable on the highlight.
            painter->setPen(i == 0 || selected ? ink : ui::palette(ui::currentColorScheme()).secondaryText);
            painter->drawText(QRect(text.left(), text.top() + i * line, text.width(), line),
                              Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, lines[i]);
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Height matches paint: one line for a preset, two for a schedule, plus padding above and
        // below. With a 16-pixel font, a schedule option is 2 × 16 + 12 = 44 pixels tall.
        const int lines = index.data(optionNameRole).isNull() ? 1 : 2;
        return {option.rect.width(), lines * option.fontMetrics.height() + 2 * optionPadding};
    }
};

} // namespace

QStringList scheduleOptionLines(const QString& name, const QString& trigger, const QFontMetrics& metrics, int width)
{
    // Each line is cut to `width` on its own, so a long name never pushes the trigger out.
    return {ui::elidedName(name, metrics, width), ui::elidedName(trigger, metrics, width)};
}

ControlTileContent tileContent(const ControlPlacement& placement)
{
    // A preset tile has no status or value label and is never a toggle; it can be pressed only
    // once a name is configured.
    if (placement.kind == ControlKind::activatePresetButton) {
        const PresetButtonContent button = presetButtonContent(placement.presetName);
        return {button.title, button.iconName, QString(), QString(), false, false, button.enabled};
    }
    // A schedule tile reads the stored record at build time, so it shows the current state rather
    // than the configured copy.
    const ScheduleControlValue value = scheduleValueProvider::currentValue(placement.schedule);
    return {value.title, value.iconName, value.status, value.valueLabel(), true, value.isEnabled, value.pressable()};
}

bool pressControl(const ControlPlacement& placement, const OpenLink& openLink)
{
    if (placement.kind == ControlKind::activatePresetButton)
        return runActivatePreset(presetButtonContent(placement.presetName).intentPresetName, openLink);
    const ScheduleControlValue value = scheduleValueProvider::currentValue(placement.schedule);
    // Reads the current state from the store and asks for its opposite; with no matching schedule
    // the id is empty and nothing is opened.
    return runSetScheduleEnabled(value.scheduleID.value_or(QString()), !value.isEnabled, openLink);
}

ControlTile::ControlTile(const ControlTileContent& content, QWidget* parent) : QAbstractButton(parent), m_content(content)
{
    // A tile that cannot be pressed is disabled, which paintEvent also draws dimmed.
    setEnabled(content.pressable);
    setCheckable(false);
    setFixedSize(tileSize);
    setAccessibleName(shownText(content.title));
    setCursor(content.pressable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    ui::makeKeyboardButton(this);
}

QSize ControlTile::sizeHint() const
{
    return tileSize;
}

QStringList ControlTile::shownLines() const
{
    // Title first; a toggle adds its status and value label, giving three lines that paintEvent
    // centres vertically.
    QStringList lines{shownName(m_content.title)};
    if (m_content.isToggle)
        lines << shownText(m_content.status) << m_content.valueLabel;
    return lines;
}

void ControlTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ui::Palette colors = ui::palette(ui::currentColorScheme());
    // Background and circle shades are chosen by scheme; the other colours come from the palette.
    const bool dark = ui::currentColorScheme() == ui::ColorScheme::dark;
    const bool lit = m_content.isToggle && m_content.isOn;

    QPainterPath shape;
    // Inset half a pixel so the antialiased edge stays inside the widget; the focus ring uses
    // radius 17, one pixel further in.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
    // A faint white overlay on dark schemes or a black one on light schemes, stronger while the
    // tile is pressed.
    painter.fillPath(shape, dark ? QColor(255, 255, 255, isDown() ? 50 : 30) : QColor(0, 0, 0, isDown() ? 28 : 14));
    // Everything after the background is drawn at 0.45 opacity when the tile is disabled.
    painter.setOpacity(isEnabled() ? 1.0 : 0.45);

    // The icon in its circle: lit while the toggle is on.
    const QRectF circle(12, (height() - tileIcon) / 2.0, tileIcon, tileIcon);
    QPainterPath round;
    round.addEllipse(circle);
    painter.fillPath(round, lit ? colors.accent : (dark ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 22)));
    const QColor iconInk = lit ? colors.accentText : colors.text;
    // The 18-pixel symbol is centred by offsetting half its size (9) from the circle's centre.
    painter.drawPixmap(circle.center() - QPointF(9, 9), ui::symbolPixmap(m_content.iconName, 18, iconInk, devicePixelRatioF()));

    // Text starts 10 pixels right of the circle, which ends at 12 + 32 = 44. That puts it at 54
    // and leaves 260 − 54 − 12 = 194 pixels.
    const int left = int(circle.right()) + 10;
    const QRect textArea(left, 10, width() - left - 12, height() - 20);
    const QFont titleFont = pixelFont(13, QFont::DemiBold);
    const QFont smallFont = pixelFont(11);
    const QStringList lines = shownLines();
    // Centres the block of lines in the area. Example: the area is 64 − 20 = 44 high; with a
    // 16-pixel title and two 14-pixel small lines the block is also 44, so y stays at 10.
    int y = textArea.top() + (textArea.height() - (QFontMetrics(titleFont).height() + (lines.size() - 1) * QFontMetrics(smallFont).height())) / 2;
    for (int i = 0; i < lines.size(); ++i) {
        const QFont& font = i == 0 ? titleFont : smallFont;
        const QFontMetrics metrics(font);
        painter.setFont(font);
        painter.setPen(i == 0 ? colors.text : colors.secondaryText);
        // Each line is cut to the area width in its own font.
        painter.drawText(QRect(textArea.left(), y, textArea.width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         ui::elidedName(lines[i], metrics, textArea.width()));
        y += metrics.height();
    }
    // The ring is drawn at full opacity, whatever the tile's dimming.
    if (ui::showsFocusRing(this)) {
        painter.setOpacity(1.0);
        ui::paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), 17);
    }
}

// `m_placement` is the working copy that choices change; `m_opened` keeps the placement as it
// came, the fallback when nothing is selected.
ControlConfigurationDialog::ControlConfigurationDialog(const ControlPlacement& placement, QWidget* parent)
    : QDialog(parent), m_placement(placement), m_opened(placement), m_options(new QListWidget), m_summary(new ui::ElidedLabel),
      m_previewSlot(new QVBoxLayout)
{
    const bool preset = placement.kind == ControlKind::activatePresetButton;
    setWindowTitle(preset ? widgetText("Activate Lumivo Preset") : widgetText("Toggle Schedule"));
    ui::followScheme(this);
    auto* column = new QVBoxLayout(this);
    column->addLayout(m_previewSlot);
    // A long name ends in "…": the dialog keeps the width of its list.
    m_summary->setFont(pixelFont(13, QFont::DemiBold));
    m_summary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    column->addWidget(m_summary);
    column->addWidget(plainLabel(preset ? widgetText("Preset") : widgetText("Schedule"), 12, QFont::Normal, true));
    // A long name ends in "…" rather than scrolling the list sideways.
    m_options->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_options->setTextElideMode(Qt::ElideRight);
    column->addWidget(m_options);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    column->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The options are read afresh each time the configuration opens.
    if (preset) {
        // Kept in the list's order, because choose turns a row number back into a name through
        // this list.
        m_presetNames = presetNameOptions();
        for (const QString& name : m_presetNames) {
            auto* item = new QListWidgetItem(shownName(name)); // list items show text as it is
            m_options->addItem(item);
            // Marks only the first item with the configured name, so a duplicate name later in the
            // list is not marked as well.
            if (placement.presetName == name && m_options->currentRow() < 0)
                m_options->setCurrentItem(item);
        }
    } else {
        m_schedules = entityQuery::suggestedEntities();
        for (const WidgetScheduleEntity& schedule : m_schedules) {
            const QString name = shownName(schedule.title());
            const QString trigger = shownText(schedule.subtitle());
            // The item text joins both parts with a newline, which optionText returns; the
            // delegate draws from the two roles instead.
            auto* item = new QListWidgetItem(name + QLatin1Char('\n') + trigger);
            item->setData(optionNameRole, name);
            item->setData(optionTriggerRole, trigger);
            m_options->addItem(item);
            // As with presets, the first schedule with the configured id is the one marked.
            if (placement.schedule && placement.schedule->id == schedule.id && m_options->currentRow() < 0)
                m_options->setCurrentItem(item);
        }
    }
    // The delegate takes each row's height from its roles: one line or two.
    m_options->setItemDelegate(new OptionDelegate(m_options));
    // There is no default: only an option the person picks (a click, the arrow keys, space) is a choice.
    // The list taking the focus makes its first row current without choosing it.
    connect(m_options, &QListWidget::itemSelectionChanged, this, &ControlConfigurationDialog::choose);
    // The first preview shows the placement as opened, so OK is enabled only when it already had a
    // choice.
    showPreview();
}

int ControlConfigurationDialog::optionCount() const
{
    return m_options->count();
}

QStringList ControlConfigurationDialog::shownOption(int row) const
{
    const QListWidgetItem* item = m_options->item(row);
    if (!item)
        return {};
    // The width paint gives the lines, so callers get the same cut text the list draws.
    const int width = m_options->visualItemRect(item).width() - 2 * optionPadding;
    return optionLines(m_options->model()->index(row, 0), m_options->fontMetrics(), width);
}

QString ControlConfigurationDialog::summaryText() const
{
    return m_summary->text();
}

QString ControlConfigurationDialog::optionText(int row) const
{
    const QListWidgetItem* item = m_options->item(row);
    // Returns the raw item text, both parts joined by a newline for a schedule; a row out of range
    // gives an empty text.
    return item ? item->text() : QString();
}

void ControlConfigurationDialog::selectOption(int row)
{
    if (row < 0 || row >= m_options->count())
        return;
    // ClearAndSelect makes the row selected, not only current, and the selection is what choose
    // reads.
    m_options->setCurrentRow(row, QItemSelectionModel::ClearAndSelect); // comes back through `choose`
}

bool ControlConfigurationDialog::canAccept() const
{
    return m_ok->isEnabled();
}

void ControlConfigurationDialog::accept()
{
    // Return, or any other route to accept, does nothing while OK is disabled.
    if (canAccept())
        QDialog::accept();
}

void ControlConfigurationDialog::choose()
{
    const QList<QListWidgetItem*> selected = m_options->selectedItems();
    // The selection, not the current row, is the choice; with nothing selected the row is -1.
    const int row = selected.isEmpty() ? -1 : m_options->row(selected.first());
    if (m_placement.kind == ControlKind::activatePresetButton)
        m_placement.presetName = row < 0 ? m_opened.presetName : std::optional<QString>(m_presetNames.value(row));
    else
        m_placement.schedule = row < 0 ? m_opened.schedule : std::optional<WidgetScheduleEntity>(m_schedules.value(row));
    showPreview();
}

void ControlConfigurationDialog::showPreview()
{
    // OK only with a choice: the one made now, or the one the control already had.
    m_ok->setEnabled(m_placement.kind == ControlKind::activatePresetButton ? m_placement.presetName.has_value()
                                                                           : m_placement.schedule.has_value());
    ControlTileContent content;
    if (m_placement.kind == ControlKind::activatePresetButton) {
        // A preset preview is the placed tile's content unchanged.
        content = tileContent(m_placement);
        // The summary is empty until there is a name.
        m_summary->setText(m_placement.presetName ? widgetText("Activate") + QLatin1Char(' ') + shownName(*m_placement.presetName) : QString());
    } else {
        // While configuring, the toggle shows the chosen copy, not the stored record.
        const ScheduleControlValue value = scheduleValueProvider::previewValue(m_placement.schedule);
        // tileContent is not used here, since it goes through currentValue and would show the
        // stored record.
        content = {value.title, value.iconName, value.status, value.valueLabel(), true, value.isEnabled, value.pressable()};
        m_summary->setText(m_placement.schedule ? widgetText("Toggle") + QLatin1Char(' ') + shownName(m_placement.schedule->title()) : QString());
    }
    // The tile is rebuilt for every choice; deleting the previous one also takes it out of the
    // slot layout.
    delete m_preview;
    m_preview = new ControlTile(content);
    // Only a picture of the choice: no click, no Tab stop.
    m_preview->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_preview->setFocusPolicy(Qt::NoFocus);
    m_previewSlot->addWidget(m_preview, 0, Qt::AlignHCenter);
}

ControlsWindow::ControlsWindow(ControlPlacements& placements, OpenLink openLink, QWidget* parent)
    : QWidget(parent), m_placements(placements), m_openLink(std::move(openLink)), m_placed(new QVBoxLayout),
      m_nothingPlaced(plainLabel(widgetText("Add a control to use it here."), 13, QFont::Normal, true))
{
    setWindowTitle(widgetText("Controls"));
    ui::followScheme(this);
    ui::installWindowKeys(this);
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);

    column->addWidget(plainLabel(widgetText("Add a Control"), 15, QFont::Bold));
    for (const ControlKind kind : {ControlKind::activatePresetButton, ControlKind::scheduleToggle}) {
        auto* row = new QHBoxLayout;
        auto* icon = new QLabel;
        const QString symbol = kind == ControlKind::activatePresetButton ? QStringLiteral("display") : QStringLiteral("calendar.badge.checkmark");
        icon->setObjectName(QStringLiteral("AddControlSymbol"));
        // Drawn in the text colour, so drawn again when the scheme changes.
        ui::followSchemeColors(icon, [icon, symbol] {
            icon->setPixmap(ui::symbolPixmap(symbol, 22, ui::palette(ui::currentColorScheme()).text, icon->devicePixelRatioF()));
        });
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* words = new QVBoxLayout;
        words->setSpacing(0);
        words->addWidget(plainLabel(controlDisplayName(kind), 13, QFont::DemiBold));
        words->addWidget(plainLabel(controlDescription(kind), 12, QFont::Normal, true));
        row->addLayout(words, 1);
        auto* add = new QPushButton(widgetText("Add"));
        // The kind is captured by value, so each Add button adds its own kind.
        connect(add, &QPushButton::clicked, this, [this, kind] { addControl(kind); });
        row->addWidget(add, 0, Qt::AlignVCenter);
        column->addLayout(row);
    }

    // Says why the last change was not made; gone once one is.
    m_notice = plainLabel(QString(), 12);
    m_notice->setObjectName(QStringLiteral("ChangeNotMade"));
    m_notice->setWordWrap(true);
    m_notice->hide();
    column->addWidget(m_notice);

    column->addSpacing(6);
    column->addWidget(plainLabel(widgetText("Placed Controls"), 15, QFont::Bold));
    column->addWidget(m_nothingPlaced);
    column->addLayout(m_placed);
    column->addStretch(1);

    // Rows are rebuilt from the placements each time they emit changed, which both modify and
    // refresh can do.
    connect(&m_placements, &ControlPlacements::changed, this, &ControlsWindow::reload);
    // Builds the first rows now, before any signal arrives.
    reload();
}

void ControlsWindow::addControl(ControlKind kind)
{
    // On a failed add the notice shows why and no dialog opens. Otherwise the new placement is the
    // last one, because add appends to the list as saved and modify keeps that list.
    if (!tell(m_placements.add(ControlPlacement{kind, std::nullopt, std::nullopt})) && !m_placements.lastFailure().isEmpty())
        return; // not added: nothing to configure
    configure(int(m_placements.placements().size()) - 1);
}

bool ControlsWindow::tell(bool saved)
{
    // A failure that has a reason shows the notice, and a success hides it, so only the latest
    // outcome is shown.
    const QString& why = m_placements.lastFailure();
    m_notice->setText(why);
    m_notice->setVisible(!saved && !why.isEmpty());
    // The wrapped notice needs the height its lines take at this width, which the minimum size misses.
    if (m_notice->isVisibleTo(this) && isWindow() && layout()->hasHeightForWidth())
        resize(width(), std::max(height(), layout()->totalHeightForWidth(width())));
    return saved;
}

QString ControlsWindow::notice() const
{
    // Empty while the notice is hidden, even though the label still holds its text.
    return m_notice->isVisibleTo(this) ? m_notice->text() : QString();
}

void ControlsWindow::configure(int index)
{
    // One dialog at a time: Configure is ignored while a dialog is open, and so is an index past
    // the list.
    if (index < 0 || index >= m_placements.placements().size() || m_configuration)
        return;
    // Copied by value, because the list may be replaced while the dialog is open; `opened` is what
    // the accepted handler searches for.
    const ControlPlacement opened = m_placements.placements().at(index);
    m_configuration = new ControlConfigurationDialog(opened, this);
    connect(m_configuration, &QDialog::accepted, this, [this, index, opened] {
        // The list may have changed while the prompt was open (another widget program saved): the
        // placement is found by what it held, and kept even if it went meanwhile.
        const QList<ControlPlacement>& now = m_placements.placements();
        // Example: with placements A, B, C and the dialog opened on B at 1, if another program
        // removed A, then B is at 0 and indexOf finds it; replace then looks for that B again in
        // the file.
        qsizetype at = index < now.size() && now[index] == opened ? index : now.indexOf(opened);
        // If B is gone it is added again, so the configuration just made is kept.
        if (at >= 0)
            tell(m_placements.replace(int(at), m_configuration->placement()));
        else
            tell(m_placements.add(m_configuration->placement()));
    });
    connect(m_configuration, &QDialog::finished, this, [this] {
        // Deleted later because this runs inside the dialog's own signal; clearing the pointer
        // lets configure open another dialog.
        m_configuration->deleteLater();
        m_configuration = nullptr;
    });
    // open() returns at once; the result comes through the two connections above.
    m_configuration->open();
}

void ControlsWindow::reload()
{
    ui::followScheme(this);
    // The keys stay where they were: on the same control of the row at the same place (the last row if
    // that one went).
    int focusedRow = -1;
    int focusedControl = -1;
    // Finds the row holding the focused widget and notes which of its tab stops it is, then clears
    // the focus before that widget is deleted.
    for (int i = 0; i < m_placed->count() && focusedRow < 0; ++i) {
        QWidget* row = m_placed->itemAt(i)->widget();
        if (!row || !row->isAncestorOf(QApplication::focusWidget()))
            continue;
        const QList<QWidget*> stops = ui::tabStops(row);
        focusedRow = i;
        focusedControl = int(stops.indexOf(QApplication::focusWidget()));
        QApplication::focusWidget()->clearFocus();
    }
    // Rows go later, not now: this may run from a click on one of their own buttons.
    while (QLayoutItem* item = m_placed->takeAt(0)) {
        if (QWidget* row = item->widget()) {
            // Hidden now, so the old rows leave the screen at once even though they are deleted
            // later.
            row->hide();
            row->deleteLater();
        }
        delete item;
    }
    const QList<ControlPlacement>& placements = m_placements.placements();
    m_nothingPlaced->setVisible(placements.isEmpty());
    // Each row's handlers capture the index, not the placement, and they stay right because every
    // change rebuilds the rows.
    for (int index = 0; index < placements.size(); ++index) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        // The tile content is a snapshot taken now; a later store change shows only after the next
        // rebuild.
        auto* tile = new ControlTile(tileContent(placements[index]));
        connect(tile, &QAbstractButton::clicked, this, [this, index] {
            // A press looks up the placement at press time and guards against a list that has
            // shrunk.
            if (index < m_placements.placements().size())
                pressControl(m_placements.placements().at(index), m_openLink);
        });
        line->addWidget(tile);
        auto* configureButton = new QPushButton(widgetText("Configure…"));
        connect(configureButton, &QPushButton::clicked, this, [this, index] { configure(index); });
        auto* removeButton = new QPushButton(widgetText("Remove"));
        // Remove passes the row index; ControlPlacements finds that placement by value in the file
        // and changes nothing when it is already gone.
        connect(removeButton, &QPushButton::clicked, this, [this, index] { tell(m_placements.remove(index)); });
        line->addWidget(configureButton);
        line->addWidget(removeButton);
        line->addStretch(1);
        m_placed->addWidget(row);
    }
    // Focus returns to the same row number, or to the last row if the list got shorter. Example:
    // focus on the third stop of the third of three rows, that row removed, and focus lands on the
    // third stop of the second row.
    if (focusedRow >= 0 && m_placed->count() > 0) {
        QWidget* row = m_placed->itemAt(std::min(focusedRow, m_placed->count() - 1))->widget();
        // A new row is shown here so that its stop can take the focus right away.
        row->show();
        const QList<QWidget*> stops = ui::tabStops(row);
        // The clamp also turns a stop index of -1, when the focused widget was not one of the
        // row's stops, into the first stop.
        if (!stops.isEmpty())
            stops.value(std::clamp(focusedControl, 0, int(stops.size()) - 1))->setFocus(Qt::OtherFocusReason);
    }
}

QList<ControlTile*> ControlsWindow::tiles() const
{
    // The tiles as shown, in placement order.
    QList<ControlTile*> list;
    for (int i = 0; i < m_placed->count(); ++i)
        if (QWidget* row = m_placed->itemAt(i)->widget())
            list.append(row->findChild<ControlTile*>());
    return list;
}

} // namespace widget

#include "moc_ControlsWindow.cpp"
