#pragma once

#include "core/ColorProfileStore.h"
#include "core/DisplayTypes.h"
#include "core/ReferenceModeTypes.h"
#include "editors/PresetEditorRows.h"
#include "panel/DisplayResolutionItems.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class Display;
class PresetEditorViewModel;
class PresetValuesButton;
class QLabel;
namespace ui {
class Switch;
}

// --- Decisions --------------------------------------------------------------------------------------

// What a display section needs to know of its display, read once per refresh of the form.
struct PresetSectionDisplayFacts {
    QString title{};                                 // the user's name for the display, else its own
    DisplayType controlMode = DisplayType::external; // the preferred control mode, else the display's type
    uint32_t vendorNumber = 0;
    bool operator==(const PresetSectionDisplayFacts&) const = default;
};

// Reads the facts without storing anything (a display without a preference record stays without one).
PresetSectionDisplayFacts readPresetSectionFacts(const Display& display);

// What stands in a section below its header.
enum class PresetSectionBody { notConnected, settings, empty };
PresetSectionBody presetSectionBody(const DisplayPresetViewModel& row);

struct PresetSectionHeader {
    QString title{};               // plain text
    std::optional<QString> status{}; // "Included in preset" or "Will not be affected by this preset"; connected rows only
    bool showsValuesButton = false;
    bool showsIncludeSwitch = false;
    bool operator==(const PresetSectionHeader&) const = default;
};

// `facts` is none for a row without a connected display.
PresetSectionHeader presetSectionHeader(const DisplayPresetViewModel& row, const std::optional<PresetSectionDisplayFacts>& facts,
                                        int index, std::optional<int> syncSourceIndex);

// What the editor as a whole says about one row's settings.
struct PresetSectionContext {
    int rowCount = 0;
    std::optional<int> syncSourceIndex{};
    QString syncSourceName{}; // the source row's last known name
    int arrangementRowCount = 0;
    bool includeArrangement = false;
    bool isArrangementDisplay = false; // this row
    bool hasReferenceModes = false;    // this row's display offers reference modes
    std::optional<QString> mainDisplayUUID{};
    bool operator==(const PresetSectionContext&) const = default;
};

PresetSectionContext presetSectionContext(const PresetEditorViewModel& model, int index);

enum class PresetSyncControl { none, toggle, syncedTo };
enum class PresetColorPicker { colorProfile, referenceMode };

// Which settings of an included, connected display are shown.
struct PresetSettingsLayout {
    bool powerOff = false;
    // Sync, main display, resolution, rotation, colour and input (all hidden while powering off).
    bool settings = false;
    PresetSyncControl sync = PresetSyncControl::none;
    QString syncedToName{};
    bool setAsMain = false;
    bool isMain = false;
    // Resolution and rotation go with the arrangement: no don't-change entries, and a caption.
    bool savedWithArrangement = false;
    PresetColorPicker color = PresetColorPicker::colorProfile;
    bool inputSource = false;
    bool lgInputs = false;
    bool operator==(const PresetSettingsLayout&) const = default;
};

PresetSettingsLayout presetSettingsLayout(const DisplayPresetViewModel& row, int index, const PresetSectionDisplayFacts& facts,
                                          const PresetSectionContext& context);

// One entry of a picker. A choice is selected by its key; dividers and group labels are disabled.
struct PresetPickerEntry {
    enum class Kind { choice, divider, groupLabel };
    Kind kind = Kind::choice;
    QString title; // plain text
    QString key;
    bool checkmark = false; // what the display shows now
    bool operator==(const PresetPickerEntry&) const = default;

    static PresetPickerEntry choice(const QString& title, const QString& key, bool checkmark = false)
    {
        return {Kind::choice, title, key, checkmark};
    }
    static PresetPickerEntry divider() { return {Kind::divider, QString(), QString(), false}; }
    static PresetPickerEntry groupLabel(const QString& title) { return {Kind::groupLabel, title, QString(), false}; }
};
using PresetPickerEntries = std::vector<PresetPickerEntry>;

// The choice with `key`; -1 when none has it (a stored value the lists no longer offer).
int presetPickerIndex(const PresetPickerEntries& entries, const QString& key);

// The rotations every section offers.
const std::vector<int32_t>& presetSupportedRotations();

QString resolutionKey(uint32_t resolution);
QString rotationKey(int32_t degrees);
QString inputSourceKey(PickableDisplayInputSource choice);
QString referenceModeKey(const std::optional<SavedDisplayReferenceMode>& mode);
QString colorProfileKey(const std::optional<SavedColorProfile>& profile);

PresetPickerEntries resolutionEntries(bool savedWithArrangement, const std::vector<DisplayResolutionItem>& items);
PresetPickerEntries rotationEntries(bool savedWithArrangement);
PresetPickerEntries inputSourceEntries(bool lgInputs);
PresetPickerEntries referenceModeEntries(const std::vector<DisplayReferenceMode>& modes,
                                         const std::function<bool(const DisplayReferenceMode&)>& isCurrent);
PresetPickerEntries colorProfileEntries(const DisplayColorProfileSelection& selection, const std::optional<SavedColorProfile>& current);
// "Don't change", "Turn on", "Turn off" (fixed texts, not translated), keyed by the behaviours' stored values.
PresetPickerEntries toggleBehaviorEntries();

// --- Edits ----------------------------------------------------------------------------------------

// The settings a section writes into its row.
enum class PresetRowSetting { included, powerOff, syncSource, setAsMain, resolution, rotation, referenceMode, colorProfile, inputSource };

// Writes a switch of row `index` and what follows from it (the arrangement, the only sync source, the
// main display). Switching "Set as main display" off changes nothing.
void setPresetRowSwitch(PresetEditorViewModel& model, int index, PresetRowSetting setting, bool on);
// Writes the picker entry with `key` into row `index`: a display preset clears the colour profile and the
// reverse; a resolution or rotation resizes the display in the arrangement; an input reconciles it.
void choosePresetRowEntry(PresetEditorViewModel& model, int index, PresetRowSetting setting, const QString& key);

// --- Widgets --------------------------------------------------------------------------------------

// A pop-up list of entries: dividers and group labels are shown but cannot be chosen; names show
// verbatim. The wheel scrolls the form around it instead of changing the choice.
class PresetPicker : public QComboBox {
    Q_OBJECT
public:
    explicit PresetPicker(QWidget* parent = nullptr);

    // Replaces the entries only when they differ, so an open list stays open.
    void setEntries(const PresetPickerEntries& entries);
    const PresetPickerEntries& entries() const { return m_entries; }
    // Shows the choice with `key`, or nothing when no choice has it.
    void setCurrentKey(const QString& key);
    QString currentKey() const;
    // Picks the entry at `index` as a person would; dividers and labels are refused.
    void choose(int index);

Q_SIGNALS:
    void chosen(const QString& key);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    PresetPickerEntries m_entries;
};

// Everything a display section shows, computed by the form once per refresh.
struct PresetSectionState {
    PresetSectionHeader header;
    PresetSectionBody body = PresetSectionBody::empty;
    bool expanded = true;
    bool included = true;
    PresetSettingsLayout layout;
    PresetPickerEntries resolutions;
    PresetPickerEntries rotations;
    PresetPickerEntries colors;
    PresetPickerEntries inputs;
    QString resolutionKey;
    QString rotationKey;
    QString colorKey;
    QString inputKey;
    bool syncSource = false;
    bool powerOff = false;
    bool operator==(const PresetSectionState&) const = default;
};

// Computes the state of section `index`. `resolutionItems` are those of the row's display.
PresetSectionState presetSectionState(const PresetEditorViewModel& model, int index,
                                      const std::optional<PresetSectionDisplayFacts>& facts,
                                      const std::vector<DisplayResolutionItem>& resolutionItems);

// A plain-text label (names from outside never turn into rich text) in the system font at `pixels`.
QLabel* editorLabel(const QString& text, int pixels, QFont::Weight weight, bool secondary, QWidget* parent);
// Updates that leave a widget alone when it already shows the value (a switch is set without its signal).
void sectionSetShown(QWidget* widget, bool shown);
void sectionSetSwitch(QAbstractButton* button, bool checked);

// A card of the editor's grouped form.
class PresetFormCard : public QWidget {
    Q_OBJECT
public:
    explicit PresetFormCard(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One display's section of the editor: a header (disclosure arrow, name, status, values button, include
// switch) over the display's settings. Widgets are made once and updated in place.
class PresetDisplaySection : public PresetFormCard {
    Q_OBJECT
public:
    PresetDisplaySection(PresetEditorViewModel& model, int index, QWidget* parent = nullptr);

    int index() const { return m_index; }
    void setState(const PresetSectionState& state);
    const PresetSectionState& state() const { return m_state; }

    QAbstractButton* disclosureButton() const { return m_disclosure; }
    ui::Switch* includeSwitch() const { return m_include; }
    PresetValuesButton* valuesButton() const { return m_values; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* statusLabel() const { return m_status; }
    QWidget* body() const { return m_body; }
    ui::Switch* powerOffSwitch() const { return m_powerOff; }
    ui::Switch* syncSwitch() const { return m_sync; }
    QWidget* syncedToRow() const { return m_syncedTo; }
    QLabel* syncedToLabel() const { return m_syncedToLabel; }
    ui::Switch* mainSwitch() const { return m_main; }
    PresetPicker* resolutionPicker() const { return m_resolution; }
    PresetPicker* rotationPicker() const { return m_rotation; }
    PresetPicker* colorPicker() const { return m_color; }
    PresetPicker* inputPicker() const { return m_input; }
    QLabel* resolutionCaption() const { return m_resolutionCaption; }
    QLabel* rotationCaption() const { return m_rotationCaption; }
    QLabel* colorTitle() const { return m_colorTitle; }
    QLabel* notConnectedLabel() const { return m_notConnected; }

private:
    void buildHeader();
    void buildBody();
    // The user's flips of `control` write `setting` of this section's row.
    void connectRowSwitch(QAbstractButton* control, PresetRowSetting setting);
    void showExpanded(bool expanded, bool animated);

    QPointer<PresetEditorViewModel> m_model;
    int m_index;
    PresetSectionState m_state;
    bool m_hasState = false;

    QAbstractButton* m_disclosure = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_status = nullptr;
    PresetValuesButton* m_values = nullptr;
    ui::Switch* m_include = nullptr;
    QWidget* m_body = nullptr;
    QLabel* m_notConnected = nullptr;
    QWidget* m_settings = nullptr;
    ui::Switch* m_powerOff = nullptr;
    QWidget* m_rest = nullptr;
    ui::Switch* m_sync = nullptr;
    QWidget* m_syncedTo = nullptr;
    QLabel* m_syncedToLabel = nullptr;
    ui::Switch* m_main = nullptr;
    PresetPicker* m_resolution = nullptr;
    QLabel* m_resolutionCaption = nullptr;
    PresetPicker* m_rotation = nullptr;
    QLabel* m_rotationCaption = nullptr;
    QLabel* m_colorTitle = nullptr;
    PresetPicker* m_color = nullptr;
    QWidget* m_inputRow = nullptr;
    PresetPicker* m_input = nullptr;
};
