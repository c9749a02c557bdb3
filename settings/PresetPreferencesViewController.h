#pragma once

#include "settings/PreferencesWindow.h"
#include "settings/PresetsPaneModel.h"

#include <QAbstractTableModel>
#include <QMimeData>
#include <QStringList>

#include <optional>
#include <set>
#include <vector>

class QKeyEvent;
class QTableView;

namespace settings {

// The presets as the older Presets pane's table shows them: one row per stored preset, or one row
// saying there are none. Rows are dragged between rows to reorder; only drags from this same table
// are taken, so a drop from another table or program changes nothing.
class PresetPreferencesTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { nameColumn, renameColumn, deleteColumn, columnCount_ };

    explicit PresetPreferencesTableModel(PresetsPaneModel& presets, QObject* parent = nullptr);

    static QString presetCellPasteboardType();
    static QString emptyText();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    // Between rows only (no parent; -1 is below the last row), and only a row of this table.
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    // Moves the dragged preset before the row it was dropped above and stores the new order.
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    // The preset a row shows; none for the empty row.
    std::optional<Preset> presetAt(int row) const;

private:
    // The dragged preset's place in the list; none when the drop is not one this table takes.
    std::optional<int> draggedRow(const QMimeData* data, int row, const QModelIndex& parent) const;

    PresetsPaneModel& m_presets;
};

// The Presets pane of the older preferences window: the presets in a table with "Rename" (or "Edit")
// and "Delete" on each row, reordered by dragging rows between rows. The table follows every change of
// the stored presets, also while the window is closed.
class PresetPreferencesViewController : public PreferencePane {
    Q_OBJECT
public:
    explicit PresetPreferencesViewController(QWidget* parent = nullptr);

    void viewDidAppear() override;
    QTableView* tableView() const { return m_tableView; }
    PresetPreferencesTableModel& tableModel() { return m_table; }

    // A row's "Rename": asks for the new name, refuses an empty one or one a preset already has.
    void rename(const QString& name);

    // The rows whose buttons exist now: those in view and a few either side.
    std::vector<int> builtRows() const { return {m_builtRows.begin(), m_builtRows.end()}; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The rows changed: their buttons are made again for the rows in view.
    void reloadData();
    // Makes the buttons of the rows that came into view and lets go of those that left it.
    void buildVisibleRows();
    void buildRow(int row);
    // Tab walks the table's cells, so a row's buttons never take the keys themselves: the current cell's
    // button is pressed as a keyboard button would be. False for any other key or cell.
    bool pressCurrentButton(const QKeyEvent* key);

    PresetsPaneModel m_presets;
    PresetPreferencesTableModel m_table;
    QTableView* m_tableView;
    std::set<int> m_builtRows;
    // The cell the keys were on when the rows were read again (a preset deleted from the keyboard): they
    // stay on that cell of the row that takes its place.
    std::optional<std::pair<int, int>> m_keptCell;
};

} // namespace settings
