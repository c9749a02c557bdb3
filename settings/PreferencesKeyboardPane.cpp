/*
 * Builds the keyboard preferences pane and the table of custom shortcuts inside it.
 * customShortcutsRows flattens each display's input section, then the saved presets, into a list
 * of heading and control rows. The table controller compares that list with the one it last showed
 * and rebuilds its QTableWidget only when the two differ, putting a label in column 0 and a
 * ShortcutRecorder cell in column 1 of each non-heading row. Rebuilds come from the display rows
 * model while the table is shown and from preset changes, which are held back with a stale flag
 * while it is hidden. The pane above the table holds checkboxes that write the media-key settings,
 * the target-display picker, fixed global recorders and an accessibility permission notice.
 */
#include "settings/PreferencesKeyboardPane.h"

#include "core/DisplayStore.h"
#include "core/SettingsKeys.h"
#include "input/KeyboardManager.h"
#include "platform/Console.h"
#include "platform/KeyEvents.h"
#include "presets/PresetStore.h"
#include "settings/MediaKeysSettingsView.h"
#include "settings/SettingsWidgets.h"
#include "settings/ShortcutRecorder.h"
#include "ui/DisplayText.h"
#include "ui/ElidedLabel.h"
#include "ui/Icons.h"
#include "ui/Scheme.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace settings {

namespace {

// The cell of the table: its one view centred vertically, 8 points from either side.
QWidget* keyboardPaneCell(QWidget* content)
{
    // The cell is made without a parent; setCellWidget in reloadRows hands it to the table.
    auto* cell = new QWidget;
    auto* layout = new QHBoxLayout(cell);
    const int padding = DisplayKeyboardShortcutsViewController::cellPadding;
    layout->setContentsMargins(padding, 0, padding, 0);
    layout->addWidget(content, 1, Qt::AlignVCenter);
    return cell;
}

// Draws the first column's texts as the view does, with the view's own elision, 8 points from either
// side of the cell rather than the style's few.
class CustomShortcutsLabelDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QWidget* view = option.widget;
        const QStyle* style = view ? view->style() : QApplication::style();
        // The style's own text margin is taken as the focus-frame margin plus one, and only the
        // difference up to cellPadding is added: with a padding of 8 and a style margin of 3, the
        // text rect shrinks by 5 on each side. If the style's margin is already larger, nothing is
        // added.
        const int styleMargin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        const int extra = std::max(0, DisplayKeyboardShortcutsViewController::cellPadding - styleMargin);
        QStyleOptionViewItem inset = option;
        inset.rect.adjust(extra, 0, -extra, 0);
        QStyledItemDelegate::paint(painter, inset, index);
    }
};

QLabel* keyboardPaneTitle(const QString& text, QWidget* parent)
{
    // Section titles: size 14, semibold, centred in the pane's column.
    QLabel* title = plainText(text, 14, TextRole::primary, QFont::DemiBold, parent);
    title->setAlignment(Qt::AlignHCenter);
    return title;
}

} // namespace

std::vector<CustomShortcutsRowData> customShortcutsRows(const std::vector<InputShortcutSection>& sections,
                                                        const std::vector<Preset>& presets)
{
    // Two displays with 2 and 3 input rows and one preset give 3 + 4 + 2 = 9 rows, since each
    // display adds a heading row and the presets add a "Presets" heading under display ID 0.
    std::vector<CustomShortcutsRowData> rows;
    for (const InputShortcutSection& section : sections) {
        rows.push_back({CustomShortcutsTableRowType::displayName, section.title, section.displayID, QString()});
        for (const InputShortcutRow& row : section.rows)
            rows.push_back({CustomShortcutsTableRowType::control, row.label, section.displayID, row.shortcutName});
    }
    // Without presets there is no "Presets" heading at all.
    if (presets.empty())
        return rows;
    rows.push_back({CustomShortcutsTableRowType::displayName, DisplayKeyboardShortcutsViewController::tr("Presets"), 0, QString()});
    for (const Preset& preset : presets)
        rows.push_back({CustomShortcutsTableRowType::preset,
                        DisplayKeyboardShortcutsViewController::tr("Activate preset \"%1\"").arg(ui::isolatedName(preset.name)), 0,
                        KeyboardManager::presetShortcutName(preset.name).rawValue});
    return rows;
}

CustomShortcutsLabel customShortcutsLabel(const QString& text, const QFontMetrics& metrics, int width)
{
    // The struct gets the text, its form cut in the middle to fit the width, and the text again; a
    // negative width counts as 0.
    return {text, metrics.elidedText(text, Qt::ElideMiddle, std::max(0, width)), text};
}

// ---- Custom shortcuts table ------------------------------------------------------------------------

DisplayKeyboardShortcutsViewController::DisplayKeyboardShortcutsViewController(QWidget* parent)
    : DisplayKeyboardShortcutsViewController(DisplayStore::shared(), PresetStore::shared(), parent)
{
}

DisplayKeyboardShortcutsViewController::DisplayKeyboardShortcutsViewController(DisplayStore& displays, PresetStore& presets,
                                                                               QWidget* parent)
    : QWidget(parent), m_presets(presets), m_inputRows(new InputShortcutRows(displays, this)), m_tableView(new QTableWidget(this))
{
    setObjectName(QStringLiteral("DisplayKeyboardShortcutsViewController"));
    // The table must be set up before anything fills it.
    layoutTable();
    // The rows model checks the displays on the GUI loop's next turn and reports only real changes.
    m_inputRows->setFollowing(false);
    connect(m_inputRows, &InputShortcutRows::changed, this, &DisplayKeyboardShortcutsViewController::reloadRows);
    // Queued: the rows are rebuilt on the GUI loop, never inside whatever changed the presets.
    connect(&m_presets, &PresetStore::onChange, this,
            [this](PresetChangeType change) {
                // Only presetChanged leads to a reload; other kinds of preset change are ignored
                // here.
                if (change == PresetChangeType::presetChanged)
                    presetsChanged();
            },
            Qt::QueuedConnection);
    // The first load always builds the table, because m_generation is still 0.
    reloadRows();
}

QString DisplayKeyboardShortcutsViewController::emptyText()
{
    return tr("No DDC controlled displays connected.");
}

void DisplayKeyboardShortcutsViewController::layoutTable()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tableView);
    m_tableView->setObjectName(QStringLiteral("customShortcutsTable"));
    m_tableView->setColumnCount(2);
    m_tableView->setHorizontalHeaderLabels({QStringLiteral("display"), QStringLiteral("shortcut")});
    m_tableView->horizontalHeader()->hide();
    m_tableView->verticalHeader()->hide();
    m_tableView->setAlternatingRowColors(true);
    m_tableView->setSelectionMode(QAbstractItemView::NoSelection);
    m_tableView->setFocusPolicy(Qt::NoFocus);
    // Tab goes from recorder to recorder, as elsewhere in the window; walking the table's cells instead, it
    // held the keys on the first recorder, which stayed focused while the current cell moved on.
    m_tableView->setTabKeyNavigation(false);
    // The recorder the keys reach is brought into view.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // Focus moving anywhere outside the table's viewport is ignored.
        if (!now || !m_tableView->viewport()->isAncestorOf(now))
            return;
        for (int row = 0; row < m_tableView->rowCount(); ++row)
            if (const QWidget* cell = m_tableView->cellWidget(row, 1); cell && (cell == now || cell->isAncestorOf(now))) {
                m_tableView->scrollTo(m_tableView->model()->index(row, 1));
                return;
            }
    });
    m_tableView->setShowGrid(false);
    m_tableView->setFrameShape(QFrame::NoFrame);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Long labels (a display's name, the LG inputs) are cut in the middle, where rows are alike.
    m_tableView->setWordWrap(false);
    m_tableView->setTextElideMode(Qt::ElideMiddle);
    // Only the label column uses the inset delegate; column 1 holds cell widgets padded by
    // keyboardPaneCell.
    m_tableView->setItemDelegateForColumn(0, new CustomShortcutsLabelDelegate(m_tableView));
    // The recorder's column keeps the recorder's width; the text takes the rest (at least 250).
    QHeaderView* columns = m_tableView->horizontalHeader();
    columns->setMinimumSectionSize(150);
    columns->setSectionResizeMode(0, QHeaderView::Stretch);
    columns->setSectionResizeMode(1, QHeaderView::Fixed);
    columns->resizeSection(1, ShortcutRecorder::minimumWidth + 16);
    // The minimum width is the 250 for the label column plus the fixed recorder column, so column
    // 0 stretches but never gets narrower than 250.
    m_tableView->setMinimumWidth(250 + ShortcutRecorder::minimumWidth + 16);
}

QFont DisplayKeyboardShortcutsViewController::labelFont(bool heading)
{
    QFont font;
    font.setPixelSize(14);
    // Headings are bold and other rows normal, both at 14 pixels.
    font.setWeight(heading ? QFont::Bold : QFont::Normal);
    return font;
}

CustomShortcutsLabel DisplayKeyboardShortcutsViewController::label(int row) const
{
    const QTableWidgetItem* item = m_tableView->item(row, 0);
    // A row without a label item, such as one past the end, gives an empty label.
    if (!item)
        return {};
    // The width left for the text is column 0 less the padding at both sides, the same inset the
    // delegate uses when it paints.
    return customShortcutsLabel(item->text(), QFontMetrics(item->font()), m_tableView->columnWidth(0) - 2 * cellPadding);
}

void DisplayKeyboardShortcutsViewController::setLabel(int row, const QString& text, bool heading)
{
    // Display and preset names come from outside: an item shows its text as it is, and its tooltip too
    // (a tooltip that looks like markup would be drawn as markup).
    auto* item = new QTableWidgetItem(text);
    // Enabled only: the label can be neither selected nor edited.
    item->setFlags(Qt::ItemIsEnabled);
    item->setFont(labelFont(heading));
    item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    item->setToolTip(ui::plainToolTip(text));
    m_tableView->setItem(row, 0, item);
}

void DisplayKeyboardShortcutsViewController::fitRowToRecorder(int row, ShortcutRecorder* recorder)
{
    // A refusal wraps in its recorder: the row grows to hold it while it shows, and stays in view.
    const int recorderWidth = m_tableView->columnWidth(1) - 2 * cellPadding;
    // The row is never lower than filledRowHeight and is 12 pixels taller than the recorder needs
    // at its column's width, so it shrinks back once a wrapped refusal goes away.
    m_tableView->setRowHeight(row, std::max(int(filledRowHeight), recorder->heightForWidth(recorderWidth) + 12));
    m_tableView->scrollTo(m_tableView->model()->index(row, 1));
}

QList<ShortcutRecorder*> DisplayKeyboardShortcutsViewController::recorders() const
{
    QList<ShortcutRecorder*> all;
    // Heading rows have no cell widget in column 1 and are skipped.
    for (int row = 0; row < m_tableView->rowCount(); ++row)
        if (QWidget* cell = m_tableView->cellWidget(row, 1))
            all += cell->findChildren<ShortcutRecorder*>();
    return all;
}

void DisplayKeyboardShortcutsViewController::reloadRows()
{
    // Cleared first: whatever asked for this load, it reads the current presets, so a preset
    // change that was held back is covered too.
    m_stale = false;
    const std::optional<std::vector<Preset>> presets = m_presets.loadPresets();
    // If the presets cannot be loaded they count as none, and the "Presets" part drops out of the
    // table.
    std::vector<CustomShortcutsRowData> rows = customShortcutsRows(m_inputRows->sections(), presets.value_or(std::vector<Preset>{}));
    // On the very first call, with no displays and no presets, both lists are empty, but
    // m_generation is 0, so the table still gets its empty-text row.
    if (rows == m_displayData && m_generation > 0)
        return;
    m_displayData = std::move(rows);
    ++m_generation;

    // Runs on a queued turn or when shown, never inside a recorder's own event.
    m_tableView->clearContents();
    if (m_displayData.empty()) {
        // No rows at all: one row with the empty text in column 0 and no recorder.
        m_tableView->setRowCount(1);
        m_tableView->setRowHeight(0, emptyRowHeight);
        setLabel(0, emptyText(), false);
        return;
    }
    m_tableView->setRowCount(int(m_displayData.size()));
    for (int i = 0; i < int(m_displayData.size()); ++i) {
        const CustomShortcutsRowData& row = m_displayData[size_t(i)];
        m_tableView->setRowHeight(i, filledRowHeight);
        const bool heading = row.type == CustomShortcutsTableRowType::displayName;
        setLabel(i, row.text, heading);
        if (heading)
            continue;
        auto* recorder = new ShortcutRecorder(row.shortcutKey);
        m_tableView->setCellWidget(i, 1, keyboardPaneCell(recorder));
        // The lambda captures this row's index and recorder; every rebuild makes new recorders
        // with connections for their new rows.
        connect(recorder, &ShortcutRecorder::refusalChanged, this, [this, i, recorder] { fitRowToRecorder(i, recorder); });
    }
}

void DisplayKeyboardShortcutsViewController::presetsChanged()
{
    // While the table is hidden only the flag is set, and showEvent reloads when it is shown
    // again.
    m_stale = true;
    if (isVisible())
        reloadRows();
}

void DisplayKeyboardShortcutsViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_inputRows->setFollowing(true); // brings the displays' rows up to date (and reloads on a change)
    if (m_stale)
        reloadRows();
}

void DisplayKeyboardShortcutsViewController::hideEvent(QHideEvent* event)
{
    // Following stops first, so the model does not report display changes to a table that is going
    // away.
    m_inputRows->setFollowing(false);
    QWidget::hideEvent(event);
}

// ---- Pane ----------------------------------------------------------------------------------------

KeyboardShortcutsViewController::KeyboardShortcutsViewController(QWidget* parent)
    : PreferencePane(parent)
{
    setObjectName(QStringLiteral("KeyboardShortcutsViewController"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 16, 16, 12);
    stack->setSpacing(0);
    // Adds a widget to the column with a fixed gap after it.
    const auto add = [stack](QWidget* item, int spacingAfter, Qt::Alignment alignment = {}) {
        stack->addWidget(item, 0, alignment);
        stack->addSpacing(spacingAfter);
    };

    add(keyboardPaneTitle(tr("Media Keys"), this), 8);

    // The notice box: shown only while the permission is missing.
    m_permissionNoticeView = new QWidget(this);
    m_permissionNoticeView->setObjectName(QStringLiteral("permissionNoticeView"));
    // A plain QWidget paints its stylesheet background only with this attribute set.
    m_permissionNoticeView->setAttribute(Qt::WA_StyledBackground);
    m_permissionNoticeView->setMinimumHeight(44);
    // The sheet is rebuilt for each colour scheme: the background is that scheme's text colour at
    // 5% opacity.
    ui::setSchemeStyleSheet(m_permissionNoticeView, [](ui::ColorScheme scheme) {
        return QStringLiteral("#permissionNoticeView { background: %1; border-radius: 8px; }")
            .arg(ui::cssColor(ui::withOpacity(ui::palette(scheme).text, 0.05)));
    });
    auto* notice = new QHBoxLayout(m_permissionNoticeView);
    notice->setContentsMargins(12, 12, 12, 12);
    notice->setSpacing(12);
    QLabel* warningIcon = warningSymbol(20, m_permissionNoticeView);
    warningIcon->setObjectName(QStringLiteral("warningIcon"));
    warningIcon->setAccessibleDescription(tr("Warning"));
    notice->addWidget(warningIcon, 0, Qt::AlignVCenter);
    QLabel* permissionNotice = plainText(noticeText(), 12, TextRole::secondary, QFont::Normal, m_permissionNoticeView);
    permissionNotice->setObjectName(QStringLiteral("permissionNotice"));
    permissionNotice->setWordWrap(true);
    permissionNotice->setMaximumWidth(300);
    notice->addWidget(permissionNotice, 1);
    m_openSettingsButton = openAccessibilitySettingsButton(m_permissionNoticeView);
    m_openSettingsButton->setObjectName(QStringLiteral("openSettingsButton"));
    notice->addWidget(m_openSettingsButton, 0, Qt::AlignVCenter);
    // Hidden until updatePermissionNotice finds the process untrusted.
    m_permissionNoticeView->hide();
    add(m_permissionNoticeView, 16, Qt::AlignHCenter);

    // One entry per checkbox: the member to fill, its object name, its untranslated text, the
    // setting it writes, a log prefix and the gap after it.
    struct KeyCheckbox {
        QCheckBox** control;
        const char* name;
        const char* text;
        const SettingsKey<bool>* key;
        const char* prefix;
        int spacingAfter;
    };
    // Writing a key-capture setting is what restarts the media-key listening: the keyboard manager
    // follows both keys, once per change.
    const KeyCheckbox checkboxes[] = {
        {&m_brightnessKeysMappingCheckbox, "brightnessKeysMappingCheckbox",
         QT_TR_NOOP("Use keyboard brightness keys to control brightness for all displays"),
         &SettingsKeys::brightnessKeyAutoMapping(), "Maps to brightness keys: ", 8},
        {&m_volumeKeysMappingCheckbox, "volumeKeysMappingCheckbox", QT_TR_NOOP("Use keyboard volume keys to control volume for all displays"),
         &SettingsKeys::volumeKeyAutoMapping(), "Maps to volume keys: ", 8},
        {&m_activeDDCAudioDeviceDetectionCheckbox, "activeDDCAudioDeviceDetectionCheckbox",
         QT_TR_NOOP("Control external display volume using keyboard only when it's the active audio output"),
         &SettingsKeys::keyboardVolumeControlEnabledOnlyForActiveDDCDevice(), "Only control volume with keyboard if DDC device active: ", 12},
    };
    for (const KeyCheckbox& row : checkboxes) {
        // tr(row.text) finds a translation because the texts are marked with QT_TR_NOOP in this
        // class's context; toggling a box only writes its key, and the box's state is read back in
        // viewDidAppear.
        QCheckBox* box = loggedCheckbox(tr(row.text), row.name, row.prefix,
                                        [key = row.key](QCheckBox*, bool on) { key->write(on); }, this);
        *row.control = box;
        add(box, row.spacingAfter);
    }

    // "Keyboard shortcuts control: " and the two segments, centred.
    m_segmentedControl = new TargetDisplaysPicker(this);
    m_segmentedControl->setObjectName(QStringLiteral("keyboardShortcutsControlSegmentedControl"));
    m_segmentedControl->label()->setText(tr("Keyboard shortcuts control: "));
    QFont semibold = m_segmentedControl->label()->font();
    semibold.setPixelSize(12);
    semibold.setWeight(QFont::DemiBold);
    m_segmentedControl->label()->setFont(semibold);
    add(m_segmentedControl, 24, Qt::AlignHCenter);

    add(keyboardPaneTitle(tr("Global Keyboard Shortcuts"), this), 16);
    // Two columns: decrease actions on the left and increase actions on the right, with
    // brightness, contrast and volume in the same row order.
    const char* const columns[2][3] = {
        {"decreaseBrightness", "decreaseContrast", "decreaseVolume"},
        {"increaseBrightness", "increaseContrast", "increaseVolume"},
    };
    auto* recorders = new QWidget(this);
    auto* recorderColumns = new QHBoxLayout(recorders);
    recorderColumns->setContentsMargins(0, 0, 0, 0);
    recorderColumns->setSpacing(16);
    for (int c = 0; c < 2; ++c) {
        auto* column = new QVBoxLayout;
        column->setSpacing(16);
        for (const char* name : columns[c]) {
            auto* line = new QHBoxLayout;
            line->setSpacing(8);
            QLabel* label = plainText(ShortcutRecorder::actionTitle(QString::fromLatin1(name)), 12, TextRole::primary,
                                      QFont::Normal, recorders);
            label->setAlignment(Qt::AlignCenter);
            // A fixed label width lines up the recorders in each column.
            label->setFixedWidth(125);
            line->addWidget(label);
            auto* recorder = new ShortcutRecorder(QString::fromLatin1(name), recorders);
            m_globalRecorders.append(recorder);
            line->addWidget(recorder);
            column->addLayout(line);
        }
        recorderColumns->addLayout(column);
    }
    add(recorders, 24, Qt::AlignHCenter);

    add(keyboardPaneTitle(tr("Custom Keyboard Shortcuts"), this), 4);
    auto* container = new QWidget(this);
    container->setObjectName(QStringLiteral("customShortcutsContainer"));
    // The table scrolls on its own, so on a low screen it gives up height first.
    container->setFixedWidth(500);
    container->setMinimumHeight(120);
    container->setMaximumHeight(304);
    container->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    auto* containerLayout = new QVBoxLayout(container);
    containerLayout->setContentsMargins(0, 0, 0, 0);
    m_customShortcutsTableView = new DisplayKeyboardShortcutsViewController(container);
    containerLayout->addWidget(m_customShortcutsTableView);
    // Room left over goes to the table first (up to its height), then below it.
    stack->addWidget(container, 1, Qt::AlignHCenter);
    // The zero stretch after the container takes any height the container cannot use.
    stack->addStretch(0);

    // Registered once, for the pane's whole life.
    platform::accessibility::observeTrustChanges(this, [this] { updatePermissionNotice(); });
}

QString KeyboardShortcutsViewController::noticeText()
{
    return tr("To use keyboard and volume keys, additional permissions are needed. Go to your system's Accessibility "
              "settings and make sure Lumivo is allowed.");
}

void KeyboardShortcutsViewController::viewDidAppear()
{
    // The checkboxes are reloaded from the stored settings every time the pane appears, so changes
    // made elsewhere show up.
    m_brightnessKeysMappingCheckbox->setChecked(SettingsKeys::brightnessKeyAutoMapping().read());
    m_volumeKeysMappingCheckbox->setChecked(SettingsKeys::volumeKeyAutoMapping().read());
    m_activeDDCAudioDeviceDetectionCheckbox->setChecked(SettingsKeys::keyboardVolumeControlEnabledOnlyForActiveDDCDevice().read());
    // The segments follow their key on their own.
    updatePermissionNotice();
}

void KeyboardShortcutsViewController::updatePermissionNotice()
{
    // Read and logged on every call; the notice is visible exactly while the process is not
    // trusted.
    const bool trusted = platform::accessibility::isProcessTrusted();
    platform::printLine(QStringLiteral("Current Accessibility privileges status:  ") +
                        (trusted ? QStringLiteral("true") : QStringLiteral("false")));
    m_permissionNoticeView->setVisible(!trusted);
}

} // namespace settings

#include "moc_PreferencesKeyboardPane.cpp"
