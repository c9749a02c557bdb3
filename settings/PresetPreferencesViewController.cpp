/*
 * Builds the older Presets pane: a QTableView over PresetPreferencesTableModel, which reads the
 * list from the PresetsPaneModel the controller owns, with a Rename/Edit and a Delete push button
 * set as index widgets in each row. When the pane model emits rowsChanged, the table model resets.
 * Around that reset the controller remembers the focused cell, rebuilds the buttons and then
 * restores the current index. Buttons exist only for the rows in view plus a margin, tracked in
 * m_builtRows and rebuilt on scrolling, resizing and showing. Drag and drop reorders through the
 * pane model's movePresets, and a legacy preset's rename is checked here before the store commits
 * it.
 */
#include "settings/PresetPreferencesViewController.h"

#include "panel/DisplayControlsViewBridge.h"
#include "platform/DisplayFacts.h"
#include "platform/Screens.h"
#include "ui/DisplayText.h"
#include "ui/KeyboardFocus.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

namespace settings {

namespace {

// The preset editor window exists from macOS 13 on; before it "Edit" could only do nothing.
constexpr int presetPreferencesEditorOS = 13;
// Every row has this fixed height; the vertical header is set to Fixed, so rows do not resize to
// their contents.
constexpr int presetPreferencesRowHeight = 32;

// Dragged rows carry the table they came from, so a drop can tell its own rows from anyone else's.
class PresetCellMimeData : public QMimeData {
public:
    // draggedRow only compares this pointer with itself by identity; it never reads through it.
    explicit PresetCellMimeData(const PresetPreferencesTableModel* origin) : origin(origin) {}
    const PresetPreferencesTableModel* origin;
};

// Lets go of a cell's widget: out of the table, and gone once control has returned.
void releaseCell(QTableView* table, const QModelIndex& index)
{
    // Held as a QPointer, so the check after setIndexWidget schedules deletion only if the widget
    // still exists at that point.
    const QPointer<QWidget> cell = table->indexWidget(index);
    if (!cell)
        return;
    table->setIndexWidget(index, nullptr);
    if (cell)
        cell->deleteLater();
}

// A row button, kept clear of the cell's edges.
QWidget* presetPreferencesCell(QPushButton* button)
{
    // The wrapper has no parent; setIndexWidget in buildRow puts it into the table, which then
    // holds it.
    auto* cell = new QWidget;
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->addWidget(button);
    return cell;
}

// A modal critical alert with a single Okay button, for refusals this pane finds before the store
// is asked.
void presetPreferencesAlert(const QString& message)
{
    platform::alerts::Alert alert;
    alert.style = platform::alerts::Style::critical;
    alert.messageText = message;
    alert.buttons = {PresetPreferencesViewController::tr("Okay")};
    platform::alerts::runModal(alert);
}

} // namespace

// Any change of the pane model's rows is treated as a full reset rather than as inserts or moves,
// so the view asks again for every row and column.
PresetPreferencesTableModel::PresetPreferencesTableModel(PresetsPaneModel& presets, QObject* parent)
    : QAbstractTableModel(parent), m_presets(presets)
{
    connect(&m_presets, &PresetsPaneModel::rowsChanged, this, [this] {
        beginResetModel();
        endResetModel();
    });
}

QString PresetPreferencesTableModel::presetCellPasteboardType()
{
    return QStringLiteral("pasteboardtype.presetcell");
}

QString PresetPreferencesTableModel::emptyText()
{
    return tr("You don't have any presets!");
}

// At top level there is always at least one row: with no presets, row 0 shows emptyText and has no
// preset behind it. For example, 0 presets give 1 row and 3 presets give 3.
int PresetPreferencesTableModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return std::max<int>(1, int(m_presets.presets().size()));
}

int PresetPreferencesTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

// Bounds-checked: the empty-state row, a negative row or a row past the end all give nullopt. The
// preset is returned as a copy.
std::optional<Preset> PresetPreferencesTableModel::presetAt(int row) const
{
    const std::vector<Preset>& presets = m_presets.presets();
    if (row < 0 || row >= int(presets.size()))
        return std::nullopt;
    return presets[size_t(row)];
}

// Only the name column has text; the rename and delete cells stay empty because the controller
// places buttons over them as index widgets.
QVariant PresetPreferencesTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() != nameColumn || role != Qt::DisplayRole)
        return {};
    if (m_presets.isEmpty())
        return emptyText();
    const std::optional<Preset> preset = presetAt(index.row());
    return preset ? QVariant(ui::isolatedName(preset->name)) : QVariant();
}

Qt::ItemFlags PresetPreferencesTableModel::flags(const QModelIndex& index) const
{
    // Drops land between rows, never on one: only the table itself takes them.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    // The empty-state row is enabled but cannot be selected or dragged.
    if (!presetAt(index.row()))
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList PresetPreferencesTableModel::mimeTypes() const
{
    return {presetCellPasteboardType()};
}

// Packs only the first index that holds a preset, as its name in UTF-8. With row selection and
// single selection, that is the dragged row. Returns nullptr when no index holds a preset.
QMimeData* PresetPreferencesTableModel::mimeData(const QModelIndexList& indexes) const
{
    for (const QModelIndex& index : indexes) {
        if (const std::optional<Preset> preset = presetAt(index.row())) {
            auto* data = new PresetCellMimeData(this);
            data->setData(presetCellPasteboardType(), preset->name.toUtf8());
            return data;
        }
    }
    return nullptr;
}

Qt::DropActions PresetPreferencesTableModel::supportedDragActions() const
{
    return Qt::MoveAction;
}

Qt::DropActions PresetPreferencesTableModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

// Refuses data this model did not create (checked by dynamic_cast and origin identity), drops onto
// an item (valid parent) and rows below -1. The preset is found again by name, so a name that left
// the list after a reload also gives nullopt. For example, presets A, B, C with B dragged give 1.
std::optional<int> PresetPreferencesTableModel::draggedRow(const QMimeData* data, int row, const QModelIndex& parent) const
{
    const auto* cell = dynamic_cast<const PresetCellMimeData*>(data);
    if (!cell || cell->origin != this || parent.isValid() || row < -1 || !cell->hasFormat(presetCellPasteboardType()))
        return std::nullopt;
    const QString name = QString::fromUtf8(cell->data(presetCellPasteboardType()));
    const std::vector<Preset>& presets = m_presets.presets();
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].name == name)
            return int(i);
    return std::nullopt;
}

bool PresetPreferencesTableModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                                                  const QModelIndex& parent) const
{
    return draggedRow(data, row, parent).has_value();
}

bool PresetPreferencesTableModel::dropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                                               const QModelIndex& parent)
{
    const std::optional<int> from = draggedRow(data, row, parent);
    if (!from)
        return false;
    const int size = int(m_presets.presets().size());
    // The store announces the new order, and the table is read again from it.
    m_presets.movePresets({*from}, row < 0 || row > size ? size : row);
    return true;
}

PresetPreferencesViewController::PresetPreferencesViewController(QWidget* parent)
    : PreferencePane(parent), m_table(m_presets), m_tableView(new QTableView(this))
{
    setObjectName(QStringLiteral("PresetPreferencesViewController"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(m_tableView);

    m_tableView->setObjectName(QStringLiteral("tableView"));
    m_tableView->setModel(&m_table);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Only one row can be selected at a time, matching mimeData, which packs a single preset.
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->setShowGrid(false);
    m_tableView->setAlternatingRowColors(true);
    m_tableView->setWordWrap(false);
    m_tableView->setTextElideMode(Qt::ElideRight);
    m_tableView->horizontalHeader()->hide();
    m_tableView->verticalHeader()->hide();
    m_tableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_tableView->verticalHeader()->setDefaultSectionSize(presetPreferencesRowHeight);
    QHeaderView* columns = m_tableView->horizontalHeader();
    // The name column takes the remaining width; the two button columns stay at 100 px each.
    columns->setSectionResizeMode(PresetPreferencesTableModel::nameColumn, QHeaderView::Stretch);
    columns->setSectionResizeMode(PresetPreferencesTableModel::renameColumn, QHeaderView::Fixed);
    columns->setSectionResizeMode(PresetPreferencesTableModel::deleteColumn, QHeaderView::Fixed);
    columns->resizeSection(PresetPreferencesTableModel::renameColumn, 100);
    columns->resizeSection(PresetPreferencesTableModel::deleteColumn, 100);

    m_tableView->setDragEnabled(true);
    m_tableView->setAcceptDrops(true);
    m_tableView->setDropIndicatorShown(true);
    // With overwrite mode off, drops land between rows (invalid parent, row >= -1), which is the
    // only kind draggedRow accepts.
    m_tableView->setDragDropOverwriteMode(false);
    // Only this table's own rows are dropped on it.
    m_tableView->setDragDropMode(QAbstractItemView::InternalMove);
    m_tableView->setDefaultDropAction(Qt::MoveAction);

    // Runs before the reset clears the view's current index. The cell is remembered only when the
    // table has the window's keyboard focus.
    connect(&m_table, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        const QModelIndex current = m_tableView->currentIndex();
        m_keptCell.reset();
        if (window()->focusWidget() == m_tableView && current.isValid())
            m_keptCell = std::pair(current.row(), current.column());
    });
    connect(&m_table, &QAbstractItemModel::modelReset, this, [this] {
        reloadData();
        // std::exchange clears m_keptCell in every case. The row is clamped to the new last row,
        // so after deleting the last preset from the keyboard the current cell moves to the row
        // above. Example: cell (4, deleteColumn) with 4 rows left becomes (3, deleteColumn).
        if (const auto kept = std::exchange(m_keptCell, std::nullopt); kept && m_table.rowCount() > 0)
            m_tableView->setCurrentIndex(m_table.index(std::min(kept->first, m_table.rowCount() - 1), kept->second));
    });
    // A long list costs only the rows in view: their buttons are made as they scroll in.
    connect(m_tableView->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &PresetPreferencesViewController::buildVisibleRows);
    // The viewport filter catches resizes and shows; the table filter sees key presses before the
    // view handles them.
    m_tableView->viewport()->installEventFilter(this);
    m_tableView->installEventFilter(this);
    reloadData();
}

bool PresetPreferencesViewController::eventFilter(QObject* watched, QEvent* event)
{
    // A key used by the current cell's button is swallowed, so QTableView does not also act on it.
    if (watched == m_tableView && event->type() == QEvent::KeyPress && pressCurrentButton(static_cast<QKeyEvent*>(event)))
        return true;
    // The rows in view change with the table's room.
    if (watched == m_tableView->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        buildVisibleRows();
    return PreferencePane::eventFilter(watched, event);
}

bool PresetPreferencesViewController::pressCurrentButton(const QKeyEvent* key)
{
    // The button sits inside the wrapper made by presetPreferencesCell, so it is looked for among
    // the cell widget's children. The name column and rows without buttons give false.
    const QWidget* cell = m_tableView->indexWidget(m_tableView->currentIndex());
    QPushButton* button = cell ? cell->findChild<QPushButton*>() : nullptr;
    return button && ui::pressByKey(button, key, [button] { button->click(); });
}

void PresetPreferencesViewController::viewDidAppear()
{
    // The stored list is read again each time the pane appears. reloadData then rebuilds the
    // buttons even when the rows are unchanged and no rowsChanged came.
    m_presets.reloadPresets();
    reloadData();
}

void PresetPreferencesViewController::reloadData()
{
    // A reset has already let go of the cells' widgets; otherwise they are let go of here.
    for (int row : m_builtRows)
        for (int column : {PresetPreferencesTableModel::renameColumn, PresetPreferencesTableModel::deleteColumn})
            releaseCell(m_tableView, m_table.index(row, column));
    m_builtRows.clear();
    buildVisibleRows();
}

void PresetPreferencesViewController::buildVisibleRows()
{
    // Rows made beyond those in view, so a short scroll shows finished rows.
    constexpr int spare = 4;
    // This counts the pane model's rows, not the table's: with no presets the table still shows
    // its empty row, but that row gets no buttons.
    const int count = int(m_presets.rows().size());
    // A hidden table builds nothing; the viewport's Show event calls this again.
    if (count == 0 || !m_tableView->isVisible()) {
        if (count == 0)
            m_builtRows.clear();
        return;
    }
    // rowAt gives -1 where no row lies, for example below the last row of a short list; top then
    // falls back to 0 and bottom to the last row. Example: 50 rows with rows 10 to 19 in view and
    // spare 4 give first 6 and last 23.
    const int top = m_tableView->rowAt(0);
    const int bottom = m_tableView->rowAt(m_tableView->viewport()->height() - 1);
    const int first = std::max(0, (top < 0 ? 0 : top) - spare);
    const int last = std::min(count - 1, (bottom < 0 ? count - 1 : bottom) + spare);
    // Built rows that left the window lose their buttons and the others are kept. insert().second
    // is false for rows already built, so only rows that newly came into range are built.
    for (auto it = m_builtRows.begin(); it != m_builtRows.end();) {
        if (*it >= first && *it <= last) {
            ++it;
            continue;
        }
        for (int column : {PresetPreferencesTableModel::renameColumn, PresetPreferencesTableModel::deleteColumn})
            releaseCell(m_tableView, m_table.index(*it, column));
        it = m_builtRows.erase(it);
    }
    for (int row = first; row <= last; ++row)
        if (m_builtRows.insert(row).second)
            buildRow(row);
}

void PresetPreferencesViewController::buildRow(int row)
{
    // On older systems a non-legacy row's Edit button is disabled; a legacy row's Rename stays
    // enabled.
    const bool editorExists = platform::process::osMajorVersion() >= presetPreferencesEditorOS;
    // The pane's rows are the table's, in the same order.
    const PresetPaneRow& paneRow = m_presets.rows()[size_t(row)];
    // The name is copied for the click handlers, because paneRow refers into the rows vector,
    // which a reload replaces.
    const QString name = paneRow.name;
    auto* edit = new QPushButton(paneRow.editLabel());
    edit->setObjectName(paneRow.legacy ? QStringLiteral("renameButton") : QStringLiteral("editButton"));
    edit->setEnabled(paneRow.legacy || editorExists);
    // A legacy preset is renamed here, with this pane's own checks; any other opens the editor.
    connect(edit, &QPushButton::clicked, this, [this, name, legacy = paneRow.legacy] {
        if (legacy)
            rename(name);
        else
            m_presets.editPreset(name);
    });
    auto* remove = new QPushButton(tr("Delete"));
    remove->setObjectName(QStringLiteral("deleteButton"));
    // Deletes without the confirmation alert that requestDelete shows.
    connect(remove, &QPushButton::clicked, this, [this, name] { m_presets.deletePreset(name); });
    // setIndexWidget places each wrapper in its cell.
    m_tableView->setIndexWidget(m_table.index(row, PresetPreferencesTableModel::renameColumn), presetPreferencesCell(edit));
    m_tableView->setIndexWidget(m_table.index(row, PresetPreferencesTableModel::deleteColumn), presetPreferencesCell(remove));
}

void PresetPreferencesViewController::rename(const QString& name)
{
    // Looked up by the row's captured name, so a preset renamed or deleted since the row was built
    // makes this do nothing.
    const std::optional<Preset> preset = m_presets.preset(name);
    if (!preset)
        return;
    const std::optional<QString> newName = promptForText(tr("Please enter a new name for this preset"), preset->name);
    // The list may have changed while the prompt was up.
    m_presets.reloadPresets();
    if (!newName)
        return;
    // A blank name gets this pane's own wording; any other refusal shows its own message.
    if (const auto refusal = PresetNames::refusal(*newName, preset->name)) {
        presetPreferencesAlert(refusal->kind == PresetNames::Refusal::Kind::blank
                                   ? tr("Please enter a valid name for your preset.")
                                   : refusal->message());
        return;
    }
    // Its own current name counts: nothing would change.
    if (m_presets.preset(*newName)) {
        presetPreferencesAlert(tr("A preset with the same name already exists."));
        return;
    }
    // The store has the last word (surrounding spaces, names differing only in case) and says why it refuses.
    m_presets.commitRename(*preset, *newName);
}

} // namespace settings

#include "moc_PresetPreferencesViewController.cpp"
