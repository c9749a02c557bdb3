/*
 * Builds the newer Presets pane: a header with Create Preset above a stacked page that shows
 * either an empty state or a framed table of preset rows. PresetsSettingsView owns a
 * PresetsPaneModel and hands its rows to PresetTableView on every rowsChanged; the table's edit,
 * delete and move signals go back to the model by name or index. PresetTableView is a scroll area
 * whose Column child holds one PresetRowView per built row, keyed by preset name and created as
 * rows scroll into view. A row is rowHeight tall unless a shortcut refusal makes it taller; that
 * extra height pushes every row below it down, so all placement goes through rowTop and
 * rowHeightAt. Dragging is driven by the row's mouse events, which call dragStarted, dragMoved and
 * dragEnded on the table.
 */
#include "platform/GuiApplication.h"

#include "settings/PresetsSettingsView.h"

#include "settings/PaneForm.h"
#include "settings/SettingsWidgets.h"
#include "settings/ShortcutRecorder.h"
#include "ui/DisplayText.h"
#include "ui/ElidedLabel.h"
#include "ui/Icons.h"
#include "ui/KeyboardFocus.h"
#include "ui/Scheme.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace settings {

namespace {

// The platform's standard padding around the pane's parts.
constexpr int presetsPanePadding = 16;
// Column widths shared by the header titles and each row's widgets, so the titles line up over
// their controls.
constexpr int presetsNameWidth = 180;
constexpr int presetsShortcutWidth = 240;
constexpr int presetsActionsWidth = 150;
constexpr int presetsSmallButtonHeight = 22;
// Rows made beyond the visible ones, so a short scroll shows finished rows.
constexpr int presetsRowsAhead = 2;

QColor presetsControlAccent()
{
    return ui::palette(ui::currentColorScheme()).accent;
}

// A bordered-prominent button: the accent filled, its text readable on it, the default of its window.
QPushButton* presetsProminentButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    ui::setProminent(button, true);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(26);
    // The minimum width adds 16 px of padding to the text's natural width.
    button->setMinimumWidth(button->sizeHint().width() + 16);
    return button;
}

// A bordered button at the small control size.
QPushButton* presetsSmallButton(QWidget* parent)
{
    auto* button = new QPushButton(parent);
    QFont font = button->font();
    font.setPixelSize(11);
    button->setFont(font);
    button->setFixedHeight(presetsSmallButtonHeight);
    // Focus comes only by Tab, so clicking a row button does not take the keys from where they
    // were.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// The column header's texts: subheadline, medium, secondary.
QLabel* presetsColumnTitle(const QString& text, QWidget* parent)
{
    return plainText(text, 11, TextRole::secondary, QFont::Medium, parent);
}

} // namespace

// ---- Row -----------------------------------------------------------------------------------------

PresetRowView::PresetRowView(const PresetPaneRow& row, PresetTableView* table)
    : QWidget(nullptr), m_table(table), m_row(row)
{
    // Built without a parent; buildVisibleRows moves it into the table's column afterwards.
    setObjectName(QStringLiteral("PresetRow"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(presetsPanePadding, 10, presetsPanePadding, 10);
    layout->setSpacing(8);

    auto* name = new ui::ElidedLabel(this);
    name->setObjectName(QStringLiteral("PresetName"));
    QFont font = name->font();
    font.setPixelSize(13);
    name->setFont(font);
    // This minimum width matches the header's Name title.
    name->setMinimumWidth(presetsNameWidth);
    m_name = name;
    // Centred in a row grown for a refusal, as the recorder is.
    layout->addWidget(m_name, 1, Qt::AlignVCenter);

    m_recorder = new ShortcutRecorder(row.shortcutName, this);
    m_recorder->setFixedWidth(presetsShortcutWidth);
    layout->addWidget(m_recorder, 0, Qt::AlignLeft | Qt::AlignVCenter);
    // A refusal wraps in the recorder: the row grows to show it whole.
    connect(m_recorder, &ShortcutRecorder::refusalChanged, this, [this] { m_table->fitRow(m_row.name); });

    auto* actions = new QWidget(this);
    actions->setFixedWidth(presetsActionsWidth);
    auto* buttons = new QHBoxLayout(actions);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    // Stretches on both sides centre the two buttons within the fixed actions width.
    buttons->addStretch(1);
    m_edit = presetsSmallButton(actions);
    m_edit->setObjectName(QStringLiteral("PresetEditButton"));
    buttons->addWidget(m_edit);
    m_delete = presetsSmallButton(actions);
    m_delete->setObjectName(QStringLiteral("PresetDeleteButton"));
    m_delete->setIcon(ui::symbolIcon(QStringLiteral("trash")));
    m_delete->setToolTip(PresetsPaneModel::tr("Delete"));
    m_delete->setAccessibleName(PresetsPaneModel::tr("Delete"));
    buttons->addWidget(m_delete);
    buttons->addStretch(1);
    // Fixed to the button height, so the actions keep their size in a row that has grown for a
    // refusal.
    actions->setFixedHeight(presetsSmallButtonHeight);
    layout->addWidget(actions, 0, Qt::AlignVCenter);

    // By name, not by this row's copy: the model looks the preset up as it is stored now.
    connect(m_edit, &QPushButton::clicked, this, [this] { Q_EMIT m_table->editRequested(m_row.name); });
    connect(m_delete, &QPushButton::clicked, this, [this] { Q_EMIT m_table->deleteRequested(m_row.name); });
    // Fills in the name text and the edit label; m_row was already set by the initializer.
    setRow(row);
}

void PresetRowView::setRow(const PresetPaneRow& row)
{
    m_row = row;
    m_name->setText(ui::isolatedName(row.name));
    m_edit->setText(row.editLabel());
    // One width for "Rename" and "Edit", so the delete buttons line up down the table: 50 points, or
    // what the longer label needs in a larger font.
    const QFontMetrics metrics = m_edit->fontMetrics();
    const int labels = std::max(metrics.horizontalAdvance(PresetsPaneModel::tr("Rename")),
                                metrics.horizontalAdvance(PresetsPaneModel::tr("Edit")));
    // Example: labels measuring 30 and 42 px give max(50, 58) = 58.
    m_edit->setFixedWidth(std::max(50, labels + 16));
    update();
}

void PresetRowView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const ui::Palette colours = ui::palette(ui::currentColorScheme());
    // Tinted only while the table reports a drop gap and this row holds the press, which is the
    // row being dragged.
    if (m_table->dropGap() && m_pressedAt)
        painter.fillRect(rect(), ui::withOpacity(colours.outline, 0.5));
    if (m_row.dividerBelow) {
        painter.setPen(QPen(colours.outline, 1));
        // Inset by the pane padding at both ends, on the row's last pixel line.
        painter.drawLine(presetsPanePadding, height() - 1, width() - presetsPanePadding - 1, height() - 1);
    }
}

// A left press is kept as the drag's starting point and accepted; presses with other buttons go to
// QWidget.
void PresetRowView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressedAt = event->position().toPoint();
    event->accept();
}

void PresetRowView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressedAt || !(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    const QPoint at = event->position().toPoint();
    // The drag starts only once the pointer has moved the platform's drag distance; after that
    // every move updates the gap.
    if (!m_table->dropGap()) {
        if ((at - *m_pressedAt).manhattanLength() < QApplication::startDragDistance())
            return;
        m_table->dragStarted(m_row.name);
    }
    // mapToParent gives y in the column's coordinates, which gapAt and rowTop use.
    m_table->dragMoved(mapToParent(at).y());
}

void PresetRowView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_pressedAt || event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    m_pressedAt.reset();
    // A release without a started drag is a plain click on the row and changes nothing.
    if (m_table->dropGap())
        m_table->dragEnded(mapToParent(event->position().toPoint()).y());
    // Repaints so the drag tint goes away.
    update();
}

// ---- Table ---------------------------------------------------------------------------------------

// The column the rows are placed in, as tall as all of them; draws where a dragged row would go.
class PresetTableView::Column : public QWidget {
public:
    Column() : QWidget(nullptr)
    {
        setObjectName(QStringLiteral("PresetColumn"));
        m_indicator = new QWidget(this);
        m_indicator->setObjectName(QStringLiteral("PresetDropIndicator"));
        m_indicator->setAutoFillBackground(true);
        ui::followSchemeColors(m_indicator, [indicator = m_indicator] {
            QPalette palette = indicator->palette();
            palette.setColor(QPalette::Window, presetsControlAccent());
            indicator->setPalette(palette);
        });
        m_indicator->hide();
    }
    // The line at the top of the gap at `top`; none hides it.
    void showGap(std::optional<int> top)
    {
        if (!top) {
            m_indicator->hide();
            return;
        }
        // A 2 px line kept inside the column: a gap top of 0 draws at 0, and a gap at the column's
        // bottom draws at height - 2.
        const int y = std::clamp(*top - 1, 0, std::max(0, height() - 2));
        m_indicator->setGeometry(presetsPanePadding, y, width() - 2 * presetsPanePadding, 2);
        m_indicator->show();
        // Raised above the row views, which are later children of the column.
        m_indicator->raise();
    }

private:
    QWidget* m_indicator;
};

PresetTableView::PresetTableView(QWidget* parent)
    : QScrollArea(parent), m_column(new Column)
{
    setObjectName(QStringLiteral("PresetTable"));
    setFrameShape(QFrame::NoFrame);
    // No horizontal scrolling: layoutRows fixes the column to the viewport's width.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    // Tab stops at the rows' controls, not at the table around them.
    setFocusPolicy(Qt::NoFocus);
    setWidget(m_column);
    // The frame's fill shows through (setWidget turns filling on).
    m_column->setAutoFillBackground(false);
    // A wheel or arrow step scrolls half a row.
    verticalScrollBar()->setSingleStep(rowHeight / 2);
}

// Linear search by name; -1 when the name is not in the rows.
int PresetTableView::indexOf(const QString& name) const
{
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].name == name)
            return int(i);
    return -1;
}

void PresetTableView::setRows(const std::vector<PresetPaneRow>& rows)
{
    // The keys in a row that goes move on to the same control of the row that takes its place (the next
    // one, else the last), as they do in a list; not on to whatever follows in the window.
    std::optional<std::pair<int, qsizetype>> keys;
    const QWidget* focused = window()->focusWidget();
    // Only a row that is being removed passes its keys on. keys holds that row's old index and the
    // focused widget's position among the row's tab stops.
    for (auto it = m_built.cbegin(); it != m_built.cend() && focused && !keys; ++it) {
        if (!it.value()->isAncestorOf(focused))
            continue;
        const bool stays = std::any_of(rows.begin(), rows.end(), [&](const PresetPaneRow& r) { return r.name == it.key(); });
        // indexOf still searches the old rows here; the row that takes this place will have the
        // same index.
        if (!stays)
            keys = {indexOf(it.key()), ui::tabStops(it.value()).indexOf(const_cast<QWidget*>(focused))};
    }
    m_rows = rows;
    // Built rows are kept by name and updated in place; a row whose name has left the list is
    // removed together with its tall height.
    for (auto it = m_built.begin(); it != m_built.end();) {
        const int index = indexOf(it.key());
        if (index < 0) {
            // Possibly the row whose button asked for this: it goes once its click has returned.
            it.value()->hide();
            it.value()->deleteLater();
            m_tallRows.remove(it.key());
            it = m_built.erase(it);
            continue;
        }
        // setRow is called only when the row's data changed.
        if (!(it.value()->row() == m_rows[size_t(index)]))
            it.value()->setRow(m_rows[size_t(index)]);
        ++it;
    }
    // A running drag is dropped, because its indices refer to the old order.
    if (m_dragFrom) {
        m_dragFrom.reset();
        m_dropGap.reset();
        m_column->showGap(std::nullopt);
    }
    layoutRows();
    buildVisibleRows();
    // Example: the keys on the Delete of the last of 6 rows, and that row deleted: the index is
    // clamped to 4, and the keys go to the same stop on the new last row.
    if (keys && !m_rows.empty())
        giveKeysTo(std::clamp(keys->first, 0, count() - 1), keys->second);
}

void PresetTableView::giveKeysTo(int index, qsizetype stop)
{
    // The row is scrolled into view and rows are built first, because the target row may have no
    // view until it is visible.
    ensureVisible(0, rowTop(index) + rowHeightAt(index) / 2, 0, rowHeightAt(index) / 2);
    buildVisibleRows();
    PresetRowView* view = row(m_rows[size_t(index)].name);
    if (!view)
        return;
    const QList<QWidget*> stops = ui::tabStops(view);
    // A stop past the end of the row's tab stops falls back to its last stop.
    if (!stops.isEmpty())
        stops.value(stop, stops.back())->setFocus(Qt::OtherFocusReason);
}

int PresetTableView::rowTop(int index) const
{
    // The uniform height times the index, plus the extra height of each taller row above. Example:
    // with row 1 taller by 20, row 3 starts at 3 * rowHeight + 20.
    int top = index * rowHeight;
    for (const auto& [row, extra] : m_extraHeights)
        if (row < index)
            top += extra;
    return top;
}

int PresetTableView::rowHeightAt(int index) const
{
    for (const auto& [row, extra] : m_extraHeights)
        if (row == index)
            return rowHeight + extra;
    return rowHeight;
}

int PresetTableView::indexAt(int y) const
{
    // As if every row were rowHeight tall, then back over the taller rows above.
    int index = std::clamp(y / rowHeight, 0, std::max(0, count() - 1));
    while (index > 0 && rowTop(index) > y)
        --index;
    while (index + 1 < count() && rowTop(index + 1) <= y)
        ++index;
    return index;
}

void PresetTableView::fitRow(const QString& name)
{
    PresetRowView* view = row(name);
    if (!view)
        return;
    const QMargins margins = view->layout()->contentsMargins();
    // The wanted height is the recorder's height at its fixed width plus the row's vertical
    // margins. Only heights above rowHeight are remembered, by name, so they follow the row when
    // the list is reordered.
    const int wanted = view->recorder()->heightForWidth(presetsShortcutWidth) + margins.top() + margins.bottom();
    if (wanted > rowHeight)
        m_tallRows.insert(name, wanted);
    else
        m_tallRows.remove(name);
    // Laid out again first, so rowTop already counts the new height when scrolling to the row.
    layoutRows();
    buildVisibleRows();
    const int index = indexOf(name);
    if (index >= 0)
        ensureVisible(0, rowTop(index) + rowHeightAt(index) / 2, 0, rowHeightAt(index) / 2);
}

PresetRowView* PresetTableView::row(const QString& name) const
{
    // Null when the row has no view yet.
    return m_built.value(name, nullptr);
}

std::vector<PresetRowView*> PresetTableView::builtRows() const
{
    // In list order, and only rows whose view exists.
    std::vector<PresetRowView*> rows;
    for (const PresetPaneRow& r : m_rows)
        if (PresetRowView* view = m_built.value(r.name, nullptr))
            rows.push_back(view);
    return rows;
}

void PresetTableView::layoutRows()
{
    // The extras are rebuilt from m_tallRows at each name's current index and sorted by index. The
    // column is sized to the bottom of the last row, and each built view is moved to its row's
    // place.
    m_extraHeights.clear();
    for (auto it = m_tallRows.cbegin(); it != m_tallRows.cend(); ++it)
        if (const int index = indexOf(it.key()); index >= 0)
            m_extraHeights.emplace_back(index, it.value() - rowHeight);
    std::sort(m_extraHeights.begin(), m_extraHeights.end());
    const int width = viewport()->width();
    m_column->setFixedSize(width, rowTop(count()));
    for (auto it = m_built.cbegin(); it != m_built.cend(); ++it) {
        const int index = indexOf(it.key());
        it.value()->setGeometry(0, rowTop(index), width, rowHeightAt(index));
    }
}

void PresetTableView::buildVisibleRows()
{
    // A hidden pane draws nothing; its rows are made when it is shown.
    if (!isVisible() || m_rows.empty())
        return;
    // The range covers the rows at the scroll position and at the viewport's bottom, plus
    // presetsRowsAhead on each side. Rows that scroll out of view keep their views; only setRows
    // deletes views.
    const int top = verticalScrollBar()->value();
    const int first = std::max(0, indexAt(top) - presetsRowsAhead);
    const int last = std::min(count() - 1, indexAt(top + viewport()->height()) + presetsRowsAhead);
    const int width = viewport()->width();
    for (int i = first; i <= last; ++i) {
        const PresetPaneRow& r = m_rows[size_t(i)];
        if (m_built.contains(r.name))
            continue;
        auto* view = new PresetRowView(r, this);
        // Moved into the column and then shown explicitly, because a child added to a parent that
        // is already visible stays hidden until shown.
        view->setParent(m_column);
        view->setGeometry(0, rowTop(i), width, rowHeightAt(i));
        view->show();
        m_built.insert(r.name, view);
    }
}

int PresetTableView::gapAt(int y) const
{
    if (count() == 0 || y < 0)
        return 0;
    // The gap above the row under `y`, or below it past its middle.
    const int index = indexAt(y);
    // Gaps run from 0 to count. Example: y in the lower half of row 2 gives gap 3, and y in its
    // upper half gives gap 2.
    return std::clamp(y >= rowTop(index) + rowHeightAt(index) / 2 ? index + 1 : index, 0, count());
}

void PresetTableView::dragStarted(const QString& name)
{
    const int index = indexOf(name);
    if (index < 0)
        return;
    // The gap starts at the dragged row's own top, so a drop without moving is a no-op.
    m_dragFrom = index;
    m_dropGap = index;
    m_column->showGap(rowTop(index));
    if (PresetRowView* view = row(name))
        view->update();
}

void PresetTableView::dragMoved(int y)
{
    if (!m_dragFrom)
        return;
    // Near an edge the list scrolls, so a row can travel further than the view shows.
    const int inView = y - verticalScrollBar()->value();
    if (inView < rowHeight / 2)
        verticalScrollBar()->setValue(verticalScrollBar()->value() - rowHeight / 2);
    else if (inView > viewport()->height() - rowHeight / 2)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + rowHeight / 2);
    m_dropGap = gapAt(y);
    m_column->showGap(rowTop(*m_dropGap));
}

void PresetTableView::dragEnded(int y)
{
    if (!m_dragFrom)
        return;
    const int from = *m_dragFrom;
    const int gap = gapAt(y);
    const QString name = m_rows[size_t(from)].name;
    // The drag state is cleared before emitting, because the move may lead straight to setRows.
    m_dragFrom.reset();
    m_dropGap.reset();
    m_column->showGap(std::nullopt);
    if (PresetRowView* view = row(name))
        view->update();
    // Dropped where it was: nothing to store.
    if (gap != from && gap != from + 1)
        Q_EMIT moveRequested(from, gap);
}

// Resizing, showing and scrolling each change which rows are in view, so each one lays out or
// builds rows again.
void PresetTableView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    layoutRows();
    buildVisibleRows();
}

void PresetTableView::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    layoutRows();
    buildVisibleRows();
}

void PresetTableView::scrollContentsBy(int dx, int dy)
{
    QScrollArea::scrollContentsBy(dx, dy);
    buildVisibleRows();
}

// ---- Pane ----------------------------------------------------------------------------------------

namespace {

// The table's rounded frame: the control background at 30 %, its column header on the separator colour at 20 %.
class PresetsTableFrame : public QWidget {
public:
    explicit PresetsTableFrame(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("PresetTableFrame")); }
    QWidget* header = nullptr;

protected:
    void paintEvent(QPaintEvent*) override
    {
        const bool dark = ui::currentColorScheme() == ui::ColorScheme::dark;
        const QColor control = dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(Qt::white);
        const QColor outline = ui::palette(ui::currentColorScheme()).outline;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        // Clipped to the rounded rectangle, so the header fill and the divider do not paint past
        // the corners.
        painter.setClipPath(path);
        painter.fillPath(path, ui::withOpacity(control, 0.3));
        if (header)
            painter.fillRect(header->geometry(), ui::withOpacity(outline, 0.5));
        painter.setPen(QPen(outline, 1));
        if (header)
            painter.drawLine(0, header->geometry().bottom() + 1, width(), header->geometry().bottom() + 1);
    }
};

} // namespace

PresetsSettingsView::PresetsSettingsView(QWidget* parent)
    : PresetsSettingsView(PresetStore::shared(), parent)
{
}

PresetsSettingsView::PresetsSettingsView(PresetStore& store, QWidget* parent)
    : QWidget(parent), m_model(store)
{
    setObjectName(QStringLiteral("PresetsSettingsView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(presetsPanePadding, presetsPanePadding, presetsPanePadding, 0);
    QLabel* title = bodyText(tr("Manage Presets"), QFont::DemiBold, this);
    title->setObjectName(QStringLiteral("PresetsHeadline"));
    header->addWidget(title);
    header->addStretch(1);
    m_create = presetsProminentButton(tr("Create Preset"), this);
    m_create->setObjectName(QStringLiteral("CreatePresetButton"));
    ui::followSchemeColors(m_create, [create = m_create] {
        create->setIcon(QIcon(ui::symbolPixmap(QStringLiteral("plus"), 13, ui::filledAccentText(), pixelRatio())));
    });
    connect(m_create, &QPushButton::clicked, this, [this] { m_model.createPreset(); });
    header->addWidget(m_create);
    layout->addLayout(header);

    m_pages = new QStackedWidget(this);
    // Two pages, empty state and table; showRows picks which one shows.
    m_emptyState = makeEmptyState();
    m_tableFrame = makeTable();
    m_pages->addWidget(m_emptyState);
    m_pages->addWidget(m_tableFrame);
    layout->addWidget(m_pages, 1);

    connect(&m_model, &PresetsPaneModel::rowsChanged, this, &PresetsSettingsView::showRows);
    connect(m_table, &PresetTableView::editRequested, this, [this](const QString& name) { m_model.editPreset(name); });
    connect(m_table, &PresetTableView::deleteRequested, this, [this](const QString& name) { m_model.requestDelete(name); });
    // gap counts positions in the list as it was, which is the destination convention moved()
    // expects.
    connect(m_table, &PresetTableView::moveRequested, this, [this](int from, int gap) { m_model.movePresets({from}, gap); });
    // Sets the first page and rows for the list loaded when the model was built.
    showRows();
}

QWidget* PresetsSettingsView::makeEmptyState()
{
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("PresetsEmptyState"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(presetsPanePadding, presetsPanePadding, presetsPanePadding, presetsPanePadding);
    layout->setSpacing(12);
    layout->addStretch(1);
    auto* symbol = new QLabel(page);
    symbol->setObjectName(QStringLiteral("PresetsEmptySymbol"));
    ui::followSchemeColors(symbol, [symbol] {
        symbol->setPixmap(ui::symbolPixmap(QStringLiteral("bookmark.slash"), 40, roleColor(TextRole::secondary), pixelRatio()));
    });
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    QLabel* headline = bodyText(tr("No Presets"), QFont::DemiBold, page);
    headline->setAlignment(Qt::AlignCenter);
    layout->addWidget(headline, 0, Qt::AlignHCenter);
    QLabel* words = plainText(tr("Presets let you save and quickly restore your monitor settings including brightness, "
                                 "contrast, volume, and input source."),
                              11, TextRole::secondary, QFont::Normal, page);
    words->setObjectName(QStringLiteral("PresetsEmptyWords"));
    words->setWordWrap(true);
    words->setAlignment(Qt::AlignCenter);
    words->setMaximumWidth(400);
    // Between stretches rather than aligned, so the wrapped text is given its width and its height.
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addWidget(words, 100);
    centred->addStretch(1);
    layout->addLayout(centred);
    m_createFirst = presetsProminentButton(tr("Create Your First Preset"), page);
    m_createFirst->setObjectName(QStringLiteral("CreateFirstPresetButton"));
    connect(m_createFirst, &QPushButton::clicked, this, [this] { m_model.createPreset(); });
    layout->addWidget(m_createFirst, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return page;
}

QWidget* PresetsSettingsView::makeTable()
{
    auto* holder = new QWidget(this);
    auto* outer = new QVBoxLayout(holder);
    // The holder keeps the pane padding on three sides of the frame.
    outer->setContentsMargins(presetsPanePadding, 0, presetsPanePadding, presetsPanePadding);
    auto* frame = new PresetsTableFrame(holder);
    outer->addWidget(frame);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1); // the divider under the column header

    auto* columns = new QWidget(frame);
    columns->setObjectName(QStringLiteral("PresetColumnHeader"));
    auto* titles = new QHBoxLayout(columns);
    titles->setContentsMargins(presetsPanePadding, 8, presetsPanePadding, 8);
    titles->setSpacing(8);
    QLabel* name = presetsColumnTitle(tr("Name"), columns);
    name->setMinimumWidth(presetsNameWidth);
    titles->addWidget(name, 1);
    QLabel* shortcut = presetsColumnTitle(tr("Keyboard Shortcut"), columns);
    shortcut->setFixedWidth(presetsShortcutWidth);
    titles->addWidget(shortcut);
    QLabel* actions = presetsColumnTitle(tr("Actions"), columns);
    actions->setFixedWidth(presetsActionsWidth);
    actions->setAlignment(Qt::AlignCenter);
    titles->addWidget(actions);
    // Handing the header to the frame lets its paint fill the header's area and draw the divider
    // under it.
    frame->header = columns;
    layout->addWidget(columns);

    m_table = new PresetTableView(frame);
    layout->addWidget(m_table, 1);
    return holder;
}

bool PresetsSettingsView::showsEmptyState() const
{
    return m_pages->currentWidget() == m_emptyState;
}

void PresetsSettingsView::showRows()
{
    // Focus is read before setRows, which may delete the focused row.
    const QWidget* focused = window()->focusWidget();
    const bool keysInTable = focused && m_tableFrame->isAncestorOf(focused);
    m_table->setRows(m_model.rows());
    // The page follows the model's presets rather than the table's rows.
    m_pages->setCurrentWidget(m_model.isEmpty() ? m_emptyState : m_tableFrame);
    // The last row went with the keys: they go to the button that makes the first preset.
    if (keysInTable && m_model.isEmpty())
        m_createFirst->setFocus(Qt::OtherFocusReason);
}

void PresetsSettingsView::showEvent(QShowEvent* event)
{
    // Every appearance reads the stored list again.
    m_model.reloadPresets();
    QWidget::showEvent(event);
}

} // namespace settings

#include "moc_PresetsSettingsView.cpp"
