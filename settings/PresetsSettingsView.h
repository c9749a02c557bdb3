#pragma once

#include "settings/PresetsPaneModel.h"

#include <QMap>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace settings {

class PresetTableView;
class ShortcutRecorder;

// One preset in the table: its name, the recorder of its shortcut, and "Rename" or "Edit" and delete.
// Dragging the row by its free area moves the preset.
class PresetRowView : public QWidget {
    Q_OBJECT
public:
    PresetRowView(const PresetPaneRow& row, PresetTableView* table);

    // Shows another state of the same preset (its recorder stays, with any recording under way).
    void setRow(const PresetPaneRow& row);
    const PresetPaneRow& row() const { return m_row; }
    QLabel* nameLabel() const { return m_name; }
    ShortcutRecorder* recorder() const { return m_recorder; }
    QPushButton* editButton() const { return m_edit; }
    QPushButton* deleteButton() const { return m_delete; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    PresetTableView* m_table;
    PresetPaneRow m_row;
    QLabel* m_name;
    ShortcutRecorder* m_recorder;
    QPushButton* m_edit;
    QPushButton* m_delete;
    std::optional<QPoint> m_pressedAt;
};

// The presets' rows in a scrolling column. A row is made when its place scrolls into view and kept as
// long as its preset is listed; rows are placed by index, so a long list costs only the rows seen.
class PresetTableView : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int rowHeight = 46;

    explicit PresetTableView(QWidget* parent = nullptr);

    // Follows the list: rows of presets gone are dropped, the others keep their widgets and move.
    void setRows(const std::vector<PresetPaneRow>& rows);
    int count() const { return int(m_rows.size()); }
    // The row made for that preset; none while it has not been in view.
    PresetRowView* row(const QString& name) const;
    // The rows made so far, in list order.
    std::vector<PresetRowView*> builtRows() const;
    void buildVisibleRows();

    // Where a drop at `y` (in the column's coordinates) puts the dragged row: the gap before that index.
    int gapAt(int y) const;
    // Where the row at `index` starts in the column, and how tall it is: rowHeight, or more while its
    // recorder shows a refusal.
    int rowTop(int index) const;
    int rowHeightAt(int index) const;
    // The row of that preset takes the height its recorder needs now, and is brought into view.
    void fitRow(const QString& name);
    // While dragging: the gap the row would go to; none when no drag is under way.
    std::optional<int> dropGap() const { return m_dropGap; }

    // Dragging, as the rows report it (positions in the column's coordinates).
    void dragStarted(const QString& name);
    void dragMoved(int y);
    void dragEnded(int y);

Q_SIGNALS:
    void editRequested(const QString& name);
    void deleteRequested(const QString& name);
    // The row at `from` dropped into the gap before index `gap`.
    void moveRequested(int from, int gap);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    class Column;
    void layoutRows();
    int indexOf(const QString& name) const;
    // The focus to the Tab stop numbered `stop` of the row at `index` (its last when it has fewer).
    void giveKeysTo(int index, qsizetype stop);
    // The row that holds `y` (in the column's coordinates), clamped to the list.
    int indexAt(int y) const;


    Column* m_column;
    std::vector<PresetPaneRow> m_rows;
    QMap<QString, PresetRowView*> m_built;
    // The rows taller than rowHeight, by name, and by index (sorted) as last laid out: few, and only
    // while a refusal shows.
    QMap<QString, int> m_tallRows;
    std::vector<std::pair<int, int>> m_extraHeights;
    std::optional<int> m_dragFrom;
    std::optional<int> m_dropGap;
};

// The Presets pane: a header with "Create Preset" over the presets' table, or over a word about presets
// while there are none.
class PresetsSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit PresetsSettingsView(QWidget* parent = nullptr);
    explicit PresetsSettingsView(PresetStore& store, QWidget* parent = nullptr);

    PresetsPaneModel& model() { return m_model; }
    PresetTableView* table() const { return m_table; }
    bool showsEmptyState() const;
    QPushButton* createButton() const { return m_create; }
    QPushButton* createFirstButton() const { return m_createFirst; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeEmptyState();
    QWidget* makeTable();
    void showRows();

    PresetsPaneModel m_model;
    QPushButton* m_create;
    QPushButton* m_createFirst = nullptr;
    QStackedWidget* m_pages;
    QWidget* m_emptyState;
    QWidget* m_tableFrame;
    PresetTableView* m_table = nullptr;
};

} // namespace settings
