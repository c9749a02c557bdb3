/*
 * Builds the per-display sections of the preset editor and keeps them in step with a
 * PresetEditorViewModel. Free decision functions read a model row plus display facts and produce a
 * PresetSectionState: header texts, which body to show, layout flags, picker entry lists and the
 * keys currently chosen. PresetDisplaySection::setState renders such a state, and its switches and
 * pickers send user edits back through setPresetRowSwitch and choosePresetRowEntry, which copy the
 * row, change it and store it with setRow. Controls are updated with their signals blocked, so
 * only user actions reach the model. PresetPicker is a combo box addressed by string keys rather
 * than by index.
 */
#include "platform/GuiApplication.h"

#include "editors/PresetDisplaySections.h"

#include "core/DisplayPreferences.h"
#include "editors/PresetEditorViewModel.h"
#include "editors/PresetSummaryView.h"
#include "panel/DisplayCardModel.h"
#include "platform/DisplayFacts.h"
#include "ui/Animation.h"
#include "ui/DisplayText.h"
#include "ui/ElidedLabel.h"
#include "ui/Icons.h"
#include "ui/KeyboardFocus.h"
#include "ui/Scheme.h"
#include "ui/Switch.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace {

// Upper bound, in pixels, on every PresetPicker; content-based sizing grows the box only up to
// this width.
constexpr int presetPickerMaximumWidth = 320;

// All section strings share the "PresetDisplaySection" translation context, whichever function
// asks for them.
QString sectionTr(const char* text)
{
    return QCoreApplication::translate("PresetDisplaySection", text);
}

} // namespace

// --- Decisions --------------------------------------------------------------------------------------

PresetSectionDisplayFacts readPresetSectionFacts(const Display& display)
{
    // Starts from the display's own name and type; a stored preference, when there is one,
    // replaces both.
    PresetSectionDisplayFacts facts;
    facts.title = display.name();
    facts.controlMode = display.type();
    {
        // Looking is not storing: the editor writes only the preset.
        DisplayPreferencesStore::ReadOnlyScope readOnly;
        // The inner block bounds the read-only scope to this lookup alone.
        if (const auto preference = DisplayPreferencesStore::shared().preference(display)) {
            facts.title = preference->displayName;
            facts.controlMode = preference->preferredControlMode;
        }
    }
    // Later compared with display_card::vendorLG to decide whether LG-specific inputs are offered.
    facts.vendorNumber = platform::displays::vendorNumber(display.id());
    return facts;
}

// Without a live display the body is notConnected, whatever the inclusion flag says; otherwise an
// included row shows settings and an excluded one an empty body.
PresetSectionBody presetSectionBody(const DisplayPresetViewModel& row)
{
    if (!row.display)
        return PresetSectionBody::notConnected;
    return row.includedInPreset ? PresetSectionBody::settings : PresetSectionBody::empty;
}

PresetSectionHeader presetSectionHeader(const DisplayPresetViewModel& row, const std::optional<PresetSectionDisplayFacts>& facts,
                                        int index, std::optional<int> syncSourceIndex)
{
    PresetSectionHeader header;
    // A disconnected row, or one without facts, gets only its last known name; status, values
    // button and include switch keep the header's defaults.
    if (!row.display || !facts) {
        header.title = row.lastKnownDisplayName;
        return header;
    }
    header.title = facts->title;
    header.status = row.includedInPreset ? sectionTr("Included in preset") : sectionTr("Will not be affected by this preset");
    // Example: with sync source 2, row 2 shows the values button and row 0 does not; with no sync
    // source, every included row shows it.
    header.showsValuesButton = row.includedInPreset && (!syncSourceIndex || *syncSourceIndex == index);
    header.showsIncludeSwitch = true;
    return header;
}

PresetSectionContext presetSectionContext(const PresetEditorViewModel& model, int index)
{
    PresetSectionContext context;
    const PresetEditorRows& rows = model.displays();
    // Gathers editor-wide facts that presetSettingsLayout needs but that one row alone cannot
    // give.
    context.rowCount = int(rows.size());
    context.syncSourceIndex = model.syncSourceIndex();
    if (context.syncSourceIndex)
        context.syncSourceName = rows[size_t(*context.syncSourceIndex)].lastKnownDisplayName;
    // Counts the rows that take part in the arrangement; "Set as main" needs at least two of them.
    context.arrangementRowCount = int(std::count_if(rows.begin(), rows.end(), &PresetEditorViewModel::isArrangementRow));
    context.includeArrangement = model.includeArrangement();
    context.isArrangementDisplay = model.isArrangementDisplay(index);
    // An out-of-range index leaves hasReferenceModes at its default. Otherwise it is true only
    // when the map holds a non-empty list for this row's UUID.
    if (index >= 0 && size_t(index) < rows.size()) {
        const auto modes = model.referenceModesByDisplayUUID().find(rows[size_t(index)].lastKnownDisplayUUID);
        context.hasReferenceModes = modes != model.referenceModesByDisplayUUID().end() && !modes->second.empty();
    }
    context.mainDisplayUUID = model.mainDisplayUUID();
    return context;
}

PresetSettingsLayout presetSettingsLayout(const DisplayPresetViewModel& row, int index, const PresetSectionDisplayFacts& facts,
                                          const PresetSectionContext& context)
{
    PresetSettingsLayout layout;
    // Power off is offered only for displays controlled as external.
    layout.powerOff = facts.controlMode == DisplayType::external;
    layout.settings = !row.shouldPowerOff;
    // A row set to power off hides every other setting, so the remaining layout fields keep their
    // defaults.
    if (!layout.settings)
        return layout;
    // Sync needs at least two rows. A row gets the toggle when there is no source or it is the
    // source itself; otherwise it shows whom it follows. Example: three rows with source 1 give
    // row 0 syncedTo with row 1's name.
    if (context.rowCount >= 2) {
        if (!context.syncSourceIndex || *context.syncSourceIndex == index) {
            layout.sync = PresetSyncControl::toggle;
        } else {
            layout.sync = PresetSyncControl::syncedTo;
            layout.syncedToName = context.syncSourceName;
        }
    }
    // Choosing an input source rules out "Set as main"; choosePresetRowEntry reruns
    // prepareArrangement after an input source change.
    layout.setAsMain = context.arrangementRowCount >= 2 && context.includeArrangement
        && row.inputSource == PickableDisplayInputSource::none;
    layout.isMain = context.mainDisplayUUID == row.lastKnownDisplayUUID;
    layout.savedWithArrangement = context.includeArrangement && context.isArrangementDisplay;
    // Displays with reference modes get the reference-mode picker; all others get the color
    // profile picker.
    layout.color = context.hasReferenceModes ? PresetColorPicker::referenceMode : PresetColorPicker::colorProfile;
    layout.inputSource = facts.controlMode == DisplayType::external || facts.controlMode == DisplayType::lgSmart;
    // LG inputs are added on top of the standard ones, and only where an input picker is shown at
    // all.
    layout.lgInputs = layout.inputSource && facts.vendorNumber == display_card::vendorLG;
    return layout;
}

int presetPickerIndex(const PresetPickerEntries& entries, const QString& key)
{
    // Only choice entries match, so a divider or group label that carries the same key is never
    // selected. The -1 returned for a missing key clears the combo box selection.
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].kind == PresetPickerEntry::Kind::choice && entries[i].key == key)
            return int(i);
    return -1;
}

const std::vector<int32_t>& presetSupportedRotations()
{
    // Built once on first use; this order is the order of the rotation picker.
    static const std::vector<int32_t> rotations{0, 90, 180, 270};
    return rotations;
}

QString resolutionKey(uint32_t resolution)
{
    // Keys are decimal strings so that every picker compares plain strings; choosePresetRowEntry
    // parses them back, for example 90 becomes "90" and back again.
    return QString::number(resolution);
}

QString rotationKey(int32_t degrees)
{
    return QString::number(degrees);
}

QString inputSourceKey(PickableDisplayInputSource choice)
{
    return QString::number(PickableDisplayInputSources::rawValue(choice));
}

QString referenceModeKey(const std::optional<SavedDisplayReferenceMode>& mode)
{
    // An absent mode gives the empty key, the same key as the "Don't change" entry of
    // referenceModeEntries.
    return mode ? mode->identity() : QString();
}

QString colorProfileKey(const std::optional<SavedColorProfile>& profile)
{
    // An absent profile gives the empty key, the same key as the "Don't change" entry of
    // colorProfileEntries.
    return profile ? profile->urlString : QString();
}

PresetPickerEntries resolutionEntries(bool savedWithArrangement, const std::vector<DisplayResolutionItem>& items)
{
    PresetPickerEntries entries;
    // A resolution saved with the arrangement has no "don't change" option. Otherwise the list
    // opens with one, keyed by unchangedResolution, followed by a divider.
    if (!savedWithArrangement) {
        entries.push_back(PresetPickerEntry::choice(sectionTr("Don't change resolution"),
                                                    resolutionKey(DisplayPresetViewModel::unchangedResolution)));
        entries.push_back(PresetPickerEntry::divider());
    }
    // Items with a mode become choices keyed by their mode number; items without a mode become
    // unselectable group headings.
    for (const DisplayResolutionItem& item : items)
        entries.push_back(item.mode ? PresetPickerEntry::choice(item.title, resolutionKey(item.mode->modeNumber))
                                    : PresetPickerEntry::groupLabel(item.title));
    return entries;
}

PresetPickerEntries rotationEntries(bool savedWithArrangement)
{
    PresetPickerEntries entries;
    if (!savedWithArrangement) {
        // The same leading option and divider as for resolution, keyed by unchangedRotation.
        entries.push_back(PresetPickerEntry::choice(sectionTr("Don't change rotation"), rotationKey(DisplayPresetViewModel::unchangedRotation)));
        entries.push_back(PresetPickerEntry::divider());
    }
    // 0 reads "No Rotation"; the others read, for example, "Rotate by 270°".
    for (int32_t degrees : presetSupportedRotations())
        entries.push_back(PresetPickerEntry::choice(
            degrees == 0 ? sectionTr("No Rotation") : sectionTr("Rotate by %1°").arg(degrees), rotationKey(degrees)));
    return entries;
}

PresetPickerEntries inputSourceEntries(bool lgInputs)
{
    // The "don't change" choice uses the key of PickableDisplayInputSource::none, so a row with no
    // input source shows this entry.
    PresetPickerEntries entries{PresetPickerEntry::choice(sectionTr("Don't change input source"), inputSourceKey(PickableDisplayInputSource::none)),
                                PresetPickerEntry::divider()};
    const auto add = [&](const std::vector<PickableDisplayInputSource>& choices) {
        for (PickableDisplayInputSource choice : choices)
            entries.push_back(PresetPickerEntry::choice(PickableDisplayInputSources::title(choice), inputSourceKey(choice)));
    };
    add(PickableDisplayInputSources::standardCases());
    if (lgInputs) {
        // LG-specific inputs follow the standard ones after a second divider.
        entries.push_back(PresetPickerEntry::divider());
        add(PickableDisplayInputSources::lgSpecificCases());
    }
    return entries;
}

PresetPickerEntries referenceModeEntries(const std::vector<DisplayReferenceMode>& modes,
                                         const std::function<bool(const DisplayReferenceMode&)>& isCurrent)
{
    PresetPickerEntries entries{PresetPickerEntry::choice(sectionTr("Don't change macOS display preset"), QString()),
                                PresetPickerEntry::divider()};
    for (const DisplayReferenceMode& mode : modes)
        entries.push_back(PresetPickerEntry::choice(mode.name, mode.identity(), isCurrent && isCurrent(mode)));
    return entries;
}

PresetPickerEntries colorProfileEntries(const DisplayColorProfileSelection& selection, const std::optional<SavedColorProfile>& current)
{
    PresetPickerEntries entries{PresetPickerEntry::choice(sectionTr("Don't change color profile"), QString()), PresetPickerEntry::divider()};
    // Recommended profiles come first, then the others, all in one list without a divider between
    // them.
    for (const auto* list : {&selection.recommended, &selection.other})
        for (const DisplayColorProfile& profile : *list)
            entries.push_back(PresetPickerEntry::choice(profile.displayName, profile.url.toString(QUrl::FullyEncoded),
                                                        ColorProfileStore::isCurrentProfile(current, profile)));
    return entries;
}

PresetPickerEntries toggleBehaviorEntries()
{
    // Fixed texts, the same in every language.
    return {PresetPickerEntry::choice(QStringLiteral("Don't change"), PresetToggleBehaviors::rawValue(PresetToggleBehavior::dontChange)),
            PresetPickerEntry::choice(QStringLiteral("Turn on"), PresetToggleBehaviors::rawValue(PresetToggleBehavior::turnOn)),
            PresetPickerEntry::choice(QStringLiteral("Turn off"), PresetToggleBehaviors::rawValue(PresetToggleBehavior::turnOff))};
}

// --- Edits ----------------------------------------------------------------------------------------

void setPresetRowSwitch(PresetEditorViewModel& model, int index, PresetRowSetting setting, bool on)
{
    if (index < 0 || size_t(index) >= model.displays().size())
        return;
    // Works on a copy and stores it with setRow, so the model sees one complete row change.
    // Indexes out of range are ignored.
    DisplayPresetViewModel row = model.displays()[size_t(index)];
    switch (setting) {
    case PresetRowSetting::included:
        row.includedInPreset = on;
        model.setRow(index, row);
        // Inclusion and power off both rerun prepareArrangement after the row is stored.
        model.prepareArrangement();
        break;
    case PresetRowSetting::powerOff:
        row.shouldPowerOff = on;
        model.setRow(index, row);
        model.prepareArrangement();
        break;
    case PresetRowSetting::syncSource:
        row.isSyncSource = on;
        model.setRow(index, row);
        // Runs after the row is stored so the model can clear the flag on the other rows.
        model.makeSyncSourceExclusive(index);
        break;
    case PresetRowSetting::setAsMain:
        // Switching "Set as main" off is ignored; the section then puts the switch back to the
        // model's value.
        if (!on)
            break;
        model.setMainDisplayUUID(row.lastKnownDisplayUUID);
        // The main display is recorded in the model and, when an arrangement exists, marked in a
        // copy of it that is written back.
        if (OptionalDisplayArrangement arrangement = model.arrangement()) {
            arrangement->setMainDisplay(row.lastKnownDisplayUUID);
            model.setArrangement(arrangement);
        }
        break;
    default:
        break;
    }
}

void choosePresetRowEntry(PresetEditorViewModel& model, int index, PresetRowSetting setting, const QString& key)
{
    if (index < 0 || size_t(index) >= model.displays().size())
        return;
    DisplayPresetViewModel row = model.displays()[size_t(index)];
    // Each case parses its key. A failed parse returns before setRow, for example "abc" for
    // rotation, so the model is left unchanged.
    bool ok = false;
    switch (setting) {
    case PresetRowSetting::resolution: {
        const uint32_t resolution = key.toUInt(&ok);
        if (!ok)
            return;
        row.resolution = resolution;
        model.setRow(index, row);
        // A new resolution or rotation can change the display's frame, so its arrangement item is
        // resized.
        model.updateArrangementItemSize(row.lastKnownDisplayUUID);
        return;
    }
    case PresetRowSetting::rotation: {
        const int32_t degrees = key.toInt(&ok);
        if (!ok)
            return;
        row.rotationDegrees = degrees;
        model.setRow(index, row);
        model.updateArrangementItemSize(row.lastKnownDisplayUUID);
        return;
    }
    case PresetRowSetting::referenceMode: {
        // Cleared first: an empty key or an identity no longer listed leaves the row with no
        // reference mode.
        row.referenceMode.reset();
        if (!key.isEmpty()) {
            const std::vector<DisplayReferenceMode> modes = model.referenceModes(row);
            const auto mode = std::find_if(modes.begin(), modes.end(), [&](const DisplayReferenceMode& m) { return m.identity() == key; });
            if (mode != modes.end())
                row.referenceMode = SavedDisplayReferenceMode::from(*mode);
        }
        // A reference mode and a color profile are never kept together; choosing one clears the
        // other.
        row.colorProfile.reset();
        model.setRow(index, row);
        return;
    }
    case PresetRowSetting::colorProfile:
        row.colorProfile = ColorProfileStore::shared().savedColorProfile(key, model.installedColorProfiles());
        row.referenceMode.reset();
        model.setRow(index, row);
        return;
    case PresetRowSetting::inputSource: {
        // Both the integer parse and the enum lookup must succeed; an unknown raw value leaves the
        // row unchanged.
        const auto choice = PickableDisplayInputSources::fromRawValue(key.toInt(&ok));
        if (!ok || !choice)
            return;
        row.inputSource = *choice;
        model.setRow(index, row);
        // The input source affects whether "Set as main" is offered, so the arrangement is
        // prepared again.
        model.prepareArrangement();
        return;
    }
    default:
        return;
    }
}

// --- PresetPicker ---------------------------------------------------------------------------------

PresetPicker::PresetPicker(QWidget* parent) : QComboBox(parent)
{
    // The box sizes to its content but keeps that size instead of stretching with the row.
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A long profile or mode name is cut short in the box, not across the form; the list shows it whole.
    setMaximumWidth(presetPickerMaximumWidth);
    setFocusPolicy(Qt::StrongFocus);
    // Only user picks, or choose(), emit activated; only choice entries are passed on as a key
    // through chosen.
    connect(this, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        if (index >= 0 && size_t(index) < m_entries.size() && m_entries[size_t(index)].kind == PresetPickerEntry::Kind::choice)
            Q_EMIT chosen(m_entries[size_t(index)].key);
    });
    // Group labels are grey by hand: grey of the scheme switched to while the list is kept.
    ui::followSchemeColors(this, [this] {
        auto* items = qobject_cast<QStandardItemModel*>(model());
        // Bounded by both the entry list and the model rows, and skipped when the model is not a
        // QStandardItemModel.
        for (size_t i = 0; items && i < m_entries.size() && int(i) < items->rowCount(); ++i)
            if (m_entries[i].kind == PresetPickerEntry::Kind::groupLabel)
                items->item(int(i))->setForeground(ui::palette(ui::currentColorScheme()).secondaryText);
    });
}

void PresetPicker::setEntries(const PresetPickerEntries& entries)
{
    // Identical entries leave the model and the selection untouched.
    if (entries == m_entries)
        return;
    // The selection is remembered by key so that it survives the rebuilt model, provided the key
    // still exists.
    const QString key = currentKey();
    // Blocks the index-change signals raised while the model is swapped and the selection
    // restored.
    const QSignalBlocker blocker(this);
    m_entries = entries;
    auto* items = new QStandardItemModel(this);
    const QIcon checkmark = ui::symbolIcon(QStringLiteral("checkmark"));
    for (const PresetPickerEntry& entry : entries) {
        auto* item = new QStandardItem(entry.title);
        switch (entry.kind) {
        case PresetPickerEntry::Kind::choice:
            if (entry.checkmark)
                item->setIcon(checkmark);
            break;
        case PresetPickerEntry::Kind::divider:
            // The "separator" accessible description makes the combo box draw this row as a
            // separator line.
            item->setData(QStringLiteral("separator"), Qt::AccessibleDescriptionRole);
            item->setFlags(Qt::NoItemFlags);
            break;
        case PresetPickerEntry::Kind::groupLabel:
            item->setFlags(Qt::NoItemFlags);
            item->setForeground(ui::palette(ui::currentColorScheme()).secondaryText);
            break;
        }
        items->appendRow(item);
    }
    // The combo box deletes the list it owned before.
    setModel(items);
    // A key missing from the new entries leaves nothing selected.
    setCurrentIndex(presetPickerIndex(m_entries, key));
}

void PresetPicker::setCurrentKey(const QString& key)
{
    const int index = presetPickerIndex(m_entries, key);
    // Returns early when the key already maps to the current index, including -1 for a missing
    // key.
    if (index == currentIndex())
        return;
    // Setting the index from the model is not a user change, so its signals are blocked.
    const QSignalBlocker blocker(this);
    setCurrentIndex(index);
}

QString PresetPicker::currentKey() const
{
    const int index = currentIndex();
    // Empty when nothing is selected or the index is outside the entries.
    return index >= 0 && size_t(index) < m_entries.size() ? m_entries[size_t(index)].key : QString();
}

void PresetPicker::choose(int index)
{
    if (index < 0 || size_t(index) >= m_entries.size() || m_entries[size_t(index)].kind != PresetPickerEntry::Kind::choice)
        return;
    // Selects the entry and emits activated just as a user pick would, so chosen reaches the
    // model.
    setCurrentIndex(index);
    Q_EMIT activated(index);
}

void PresetPicker::keyPressEvent(QKeyEvent* event)
{
    // The box finds an entry by any text typed, a control character too (Ctrl+W's), and so kept the
    // window's keys from the window. It finds by printable text only.
    if (const QString text = event->text(); !text.isEmpty() && !text.front().isPrint()) {
        // An ignored key event goes on to the parent widgets, where the window's shortcuts can
        // handle it.
        event->ignore();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void PresetPicker::wheelEvent(QWheelEvent* event)
{
    // Ignored so the wheel scrolls the surrounding form instead of changing the choice under the
    // pointer.
    event->ignore();
}

// --- Section state --------------------------------------------------------------------------------

PresetSectionState presetSectionState(const PresetEditorViewModel& model, int index, const std::optional<PresetSectionDisplayFacts>& facts,
                                      const std::vector<DisplayResolutionItem>& resolutionItems)
{
    PresetSectionState state;
    // index must be a valid row; it is not checked here.
    const DisplayPresetViewModel& row = model.displays()[size_t(index)];
    const std::optional<int> syncSource = model.syncSourceIndex();
    state.header = presetSectionHeader(row, facts, index, syncSource);
    state.body = presetSectionBody(row);
    state.expanded = row.expanded;
    state.included = row.includedInPreset;
    state.syncSource = row.isSyncSource;
    state.powerOff = row.shouldPowerOff;
    // Header, body and switch values are always filled. Layout and pickers are filled only for a
    // settings body with facts, and pickers only when layout.settings is true.
    if (state.body != PresetSectionBody::settings || !facts)
        return state;
    state.layout = presetSettingsLayout(row, index, *facts, presetSectionContext(model, index));
    if (!state.layout.settings)
        return state;
    state.resolutions = resolutionEntries(state.layout.savedWithArrangement, resolutionItems);
    state.rotations = rotationEntries(state.layout.savedWithArrangement);
    state.resolutionKey = resolutionKey(row.resolution);
    state.rotationKey = rotationKey(row.rotationDegrees);
    if (state.layout.color == PresetColorPicker::referenceMode) {
        // The current marker comes from the model for each mode of this row.
        state.colors = referenceModeEntries(model.referenceModes(row),
                                            [&](const DisplayReferenceMode& mode) { return model.isCurrentReferenceMode(mode, row); });
        state.colorKey = referenceModeKey(row.referenceMode);
    } else {
        // A display with no known current profile gets nullopt, so no profile is marked current.
        const auto current = model.currentColorProfilesByDisplayUUID().find(row.lastKnownDisplayUUID);
        state.colors = colorProfileEntries(model.colorProfileSelection(row),
                                           current != model.currentColorProfilesByDisplayUUID().end()
                                               ? std::optional(current->second)
                                               : std::nullopt);
        state.colorKey = colorProfileKey(row.colorProfile);
    }
    // Input entries and key stay empty unless the layout shows an input picker.
    if (state.layout.inputSource) {
        state.inputs = inputSourceEntries(state.layout.lgInputs);
        state.inputKey = inputSourceKey(row.inputSource);
    }
    return state;
}

// --- PresetDisplaySection -------------------------------------------------------------------------

namespace {

// Horizontal margin of each section card, in pixels.
constexpr int sectionPadding = 14;

// The disclosure arrow: points right while collapsed, down while expanded.
class SectionDisclosureArrow : public QAbstractButton {
public:
    explicit SectionDisclosureArrow(QWidget* parent) : QAbstractButton(parent)
    {
        // Checked means expanded; setState keeps it equal to the row's expanded flag.
        setCheckable(true);
        setFixedSize(18, 18);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(sectionTr("Show settings"));
        ui::makeKeyboardButton(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QPixmap chevron = ui::symbolPixmap(QStringLiteral("chevron.right"), 11,
                                                 ui::palette(ui::currentColorScheme()).secondaryText, devicePixelRatioF());
        // The pixmap size is divided by its pixel ratio to give logical size, so the centering
        // below works on high-density screens.
        const QSizeF size = QSizeF(chevron.size()) / chevron.devicePixelRatio();
        painter.translate(width() / 2.0, height() / 2.0);
        // Turns the right-pointing chevron so it points down when expanded.
        if (isChecked())
            painter.rotate(90);
        painter.drawPixmap(QPointF(-size.width() / 2, -size.height() / 2), chevron);
        // Reset before the focus ring so the ring is not rotated with the chevron.
        painter.resetTransform();
        if (ui::showsFocusRing(this))
            ui::paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), width() / 2.0);
    }
};

// A switch with its label at the leading edge and the track at the trailing edge of the row.
ui::Switch* sectionSwitch(const QString& label, QWidget* parent)
{
    auto* toggle = new ui::Switch(label, parent);
    // Expanding lets the switch span the row, so the label sits at one edge and the track at the
    // other.
    toggle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    toggle->setFont(ui::pixelFont(QApplication::font(), 13, QFont::Normal));
    return toggle;
}

// A titled picker: the title at the leading edge, the picker at its natural size at the trailing edge,
// an optional caption below.
QWidget* sectionPickerRow(QLabel* title, PresetPicker* picker, QLabel* caption, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* stack = new QVBoxLayout(row);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    // Title, picker and caption are reparented onto the row widget they are placed in.
    title->setParent(row);
    line->addWidget(title);
    // The stretch pushes the picker to the trailing edge at its own size.
    line->addStretch(1);
    picker->setParent(row);
    line->addWidget(picker);
    stack->addLayout(line);
    if (caption) {
        caption->setParent(row);
        caption->setWordWrap(true);
        stack->addWidget(caption);
    }
    return row;
}

} // namespace

QLabel* editorLabel(const QString& text, int pixels, QFont::Weight weight, bool secondary, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Plain text keeps display names from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(ui::pixelFont(QApplication::font(), pixels, weight));
    if (secondary) {
        // Secondary labels pick up the secondary text color again whenever the color scheme
        // changes.
        ui::followSchemeColors(label, [label] {
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, ui::palette(ui::currentColorScheme()).secondaryText);
            label->setPalette(palette);
        });
    }
    return label;
}

void sectionSetShown(QWidget* widget, bool shown)
{
    // Calls setHidden only when visibility actually changes; isHidden equal to shown means the
    // widget is in the wrong state.
    if (widget->isHidden() == shown)
        widget->setHidden(!shown);
}

void sectionSetSwitch(QAbstractButton* button, bool checked)
{
    if (button->isChecked() == checked)
        return;
    // Blocked so that a change coming from the model does not fire toggled and write back to the
    // model.
    const QSignalBlocker blocker(button);
    button->setChecked(checked);
}

PresetDisplaySection::PresetDisplaySection(PresetEditorViewModel& model, int index, QWidget* parent)
    : PresetFormCard(parent), m_model(&model), m_index(index)
{
    // The object name carries the row index, one name per section.
    setObjectName(QStringLiteral("PresetDisplaySection-%1").arg(index));
    // Both build steps append to this layout, so the header is built before the body.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(sectionPadding, 10, sectionPadding, 10);
    layout->setSpacing(0);
    buildHeader();
    buildBody();
}

void PresetDisplaySection::connectRowSwitch(QAbstractButton* control, PresetRowSetting setting)
{
    connect(control, &QAbstractButton::toggled, this, [this, setting](bool on) {
        // The model pointer is checked before every edit; m_index stays the same for the section's
        // whole life.
        if (m_model)
            setPresetRowSwitch(*m_model, m_index, setting, on);
    });
}

void PresetDisplaySection::buildHeader()
{
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(8);
    m_disclosure = new SectionDisclosureArrow(this);
    connect(m_disclosure, &QAbstractButton::toggled, this, [this](bool expanded) {
        // Expansion is kept in the row itself, so setState receives it back with the next state.
        if (!m_model || size_t(m_index) >= m_model->displays().size())
            return;
        DisplayPresetViewModel row = m_model->displays()[size_t(m_index)];
        row.expanded = expanded;
        m_model->setRow(m_index, row);
    });
    header->addWidget(m_disclosure);
    // Long names end in "…" rather than widening the form.
    auto* title = new ui::ElidedLabel(this);
    title->setFont(ui::pixelFont(QApplication::font(), 13, QFont::DemiBold));
    title->setObjectName(QStringLiteral("DisplayName"));
    title->setKeptWidth(160);
    m_title = title;
    header->addWidget(m_title, 0);
    auto* status = new ui::ElidedLabel(this);
    status->setFont(ui::pixelFont(QApplication::font(), 12, QFont::Normal));
    ui::followSchemeColors(status, [status] {
        QPalette secondary = status->palette();
        secondary.setColor(QPalette::WindowText, ui::palette(ui::currentColorScheme()).secondaryText);
        status->setPalette(secondary);
    });
    status->setObjectName(QStringLiteral("InclusionStatus"));
    m_status = status;
    header->addWidget(m_status, 0);
    header->addStretch(1);
    // Shown only when presetSectionHeader allows it.
    m_values = new PresetValuesButton(*m_model, m_index, this);
    header->addWidget(m_values);
    m_include = new ui::Switch(QString(), this);
    m_include->setObjectName(QStringLiteral("IncludeSwitch"));
    m_include->setAccessibleName(sectionTr("Include in preset"));
    // Its on/off value is written into the row's includedInPreset.
    connectRowSwitch(m_include, PresetRowSetting::included);
    header->addWidget(m_include);
    static_cast<QVBoxLayout*>(layout())->addLayout(header);
}

void PresetDisplaySection::buildBody()
{
    // Holds both possible bodies: the not-connected note and the settings. setState shows at most
    // one of them and hides the body entirely when collapsed or empty.
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("SectionBody"));
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(26, 10, 0, 8);
    body->setSpacing(0);

    m_notConnected = editorLabel(sectionTr("Preset settings for this display cannot be edited because it's not connected."), 12, QFont::Normal,
                                  true, m_body);
    m_notConnected->setWordWrap(true);
    m_notConnected->setContentsMargins(0, 4, 0, 4);
    body->addWidget(m_notConnected);

    m_settings = new QWidget(m_body);
    auto* settings = new QVBoxLayout(m_settings);
    settings->setContentsMargins(0, 0, 0, 0);
    settings->setSpacing(16);
    m_powerOff = sectionSwitch(sectionTr("Power Off Display"), m_settings);
    m_powerOff->setObjectName(QStringLiteral("PowerOffSwitch"));
    connectRowSwitch(m_powerOff, PresetRowSetting::powerOff);
    settings->addWidget(m_powerOff);

    // Everything except power off lives in m_rest, so a row set to power off hides it in one step.
    m_rest = new QWidget(m_settings);
    auto* rest = new QVBoxLayout(m_rest);
    rest->setContentsMargins(0, 0, 0, 0);
    rest->setSpacing(16);
    m_sync = sectionSwitch(sectionTr("Sync other displays to this"), m_rest);
    m_sync->setObjectName(QStringLiteral("SyncSwitch"));
    connectRowSwitch(m_sync, PresetRowSetting::syncSource);
    rest->addWidget(m_sync);

    // Shown on and disabled: another display is the source.
    m_syncedTo = new QWidget(m_rest);
    auto* syncedTo = new QHBoxLayout(m_syncedTo);
    syncedTo->setContentsMargins(0, 0, 0, 0);
    m_syncedToLabel = editorLabel(QString(), 13, QFont::Normal, false, m_syncedTo);
    m_syncedToLabel->setObjectName(QStringLiteral("SyncedToLabel"));
    m_syncedToLabel->setWordWrap(true);
    ui::followSchemeColors(m_syncedToLabel, [label = m_syncedToLabel] {
        QPalette green = label->palette();
        green.setColor(QPalette::WindowText, ui::palette(ui::currentColorScheme()).accent);
        label->setPalette(green);
    });
    syncedTo->addWidget(m_syncedToLabel, 1);
    auto* syncedSwitch = new ui::Switch(QString(), m_syncedTo);
    // Always checked and disabled; it only shows that this display follows the sync source.
    syncedSwitch->setChecked(true);
    syncedSwitch->setEnabled(false);
    syncedTo->addWidget(syncedSwitch);
    rest->addWidget(m_syncedTo);

    m_main = sectionSwitch(sectionTr("Set as main display"), m_rest);
    m_main->setObjectName(QStringLiteral("MainDisplaySwitch"));
    // Wired by hand instead of through connectRowSwitch, because switching it off must restore the
    // switch.
    connect(m_main, &QAbstractButton::toggled, this, [this](bool on) {
        if (!m_model)
            return;
        setPresetRowSwitch(*m_model, m_index, PresetRowSetting::setAsMain, on);
        // Off changes nothing: the switch shows the model again.
        if (!on)
            sectionSetSwitch(m_main, m_state.layout.isMain);
    });
    rest->addWidget(m_main);

    // Each picker is created on m_rest and reports chosen keys for its fixed setting.
    const auto picker = [this](PresetRowSetting setting, const char* name) {
        auto* p = new PresetPicker(m_rest);
        p->setObjectName(QLatin1String(name));
        connect(p, &PresetPicker::chosen, this, [this, setting](const QString& key) {
            if (m_model)
                choosePresetRowEntry(*m_model, m_index, setting, key);
        });
        return p;
    };
    m_resolution = picker(PresetRowSetting::resolution, "ResolutionPicker");
    m_resolutionCaption = editorLabel(sectionTr("Resolution is saved with display arrangement"), 11, QFont::Normal, true, m_rest);
    rest->addWidget(sectionPickerRow(editorLabel(sectionTr("Resolution"), 13, QFont::Normal, false, m_rest), m_resolution, m_resolutionCaption, m_rest));
    m_rotation = picker(PresetRowSetting::rotation, "RotationPicker");
    m_rotationCaption = editorLabel(sectionTr("Rotation is saved with display arrangement"), 11, QFont::Normal, true, m_rest);
    rest->addWidget(sectionPickerRow(editorLabel(sectionTr("Rotation"), 13, QFont::Normal, false, m_rest), m_rotation, m_rotationCaption, m_rest));
    m_color = new PresetPicker(m_rest);
    m_color->setObjectName(QStringLiteral("ColorPicker"));
    // One picker serves both color settings; m_state, read when a key is chosen, says which
    // setting it is.
    connect(m_color, &PresetPicker::chosen, this, [this](const QString& key) {
        if (m_model)
            choosePresetRowEntry(*m_model, m_index,
                                 m_state.layout.color == PresetColorPicker::referenceMode ? PresetRowSetting::referenceMode
                                                                                          : PresetRowSetting::colorProfile,
                                 key);
    });
    // Its text is set in setState, because it depends on which color picker is shown.
    m_colorTitle = editorLabel(QString(), 13, QFont::Normal, false, m_rest);
    rest->addWidget(sectionPickerRow(m_colorTitle, m_color, nullptr, m_rest));
    m_input = picker(PresetRowSetting::inputSource, "InputPicker");
    m_inputRow = sectionPickerRow(editorLabel(sectionTr("Input Source"), 13, QFont::Normal, false, m_rest), m_input, nullptr, m_rest);
    rest->addWidget(m_inputRow);
    settings->addWidget(m_rest);
    body->addWidget(m_settings);
    static_cast<QVBoxLayout*>(layout())->addWidget(m_body);
}

void PresetDisplaySection::setState(const PresetSectionState& state)
{
    // An equal state changes nothing. The first call always goes through, because m_hasState is
    // still false.
    if (m_hasState && state == m_state)
        return;
    const bool first = !m_hasState;
    // The first state counts as an expansion change, so the body is shown or hidden, without
    // animation because of !first.
    const bool expandedChanged = first || state.expanded != m_state.expanded;
    m_state = state;
    m_hasState = true;

    m_title->setText(state.header.title);
    m_status->setText(state.header.status.value_or(QString()));
    sectionSetShown(m_status, bool(state.header.status));
    sectionSetShown(m_values, state.header.showsValuesButton);
    sectionSetShown(m_include, state.header.showsIncludeSwitch);
    sectionSetSwitch(m_include, state.included);
    sectionSetSwitch(m_disclosure, state.expanded);

    sectionSetShown(m_notConnected, state.body == PresetSectionBody::notConnected);
    sectionSetShown(m_settings, state.body == PresetSectionBody::settings);
    const PresetSettingsLayout& layout = state.layout;
    // Body controls are updated only for a settings body; otherwise they keep their last values
    // while hidden.
    if (state.body == PresetSectionBody::settings) {
        sectionSetShown(m_powerOff, layout.powerOff);
        sectionSetSwitch(m_powerOff, state.powerOff);
        sectionSetShown(m_rest, layout.settings);
        sectionSetShown(m_sync, layout.sync == PresetSyncControl::toggle);
        sectionSetSwitch(m_sync, state.syncSource);
        sectionSetShown(m_syncedTo, layout.sync == PresetSyncControl::syncedTo);
        // Set even when the synced-to row is hidden; isolatedName wraps the display name.
        m_syncedToLabel->setText(sectionTr("Will be synced to ") + ui::isolatedName(layout.syncedToName));
        sectionSetShown(m_main, layout.setAsMain);
        sectionSetSwitch(m_main, layout.isMain);
        // The pickers are refreshed only while their area is visible; a row set to power off keeps
        // the old entries.
        if (layout.settings) {
            m_resolution->setEntries(state.resolutions);
            // Entries are set before the key, because the key is looked up in the entries.
            m_resolution->setCurrentKey(state.resolutionKey);
            sectionSetShown(m_resolutionCaption, layout.savedWithArrangement);
            m_rotation->setEntries(state.rotations);
            m_rotation->setCurrentKey(state.rotationKey);
            sectionSetShown(m_rotationCaption, layout.savedWithArrangement);
            m_colorTitle->setText(layout.color == PresetColorPicker::referenceMode ? sectionTr("macOS Display Preset")
                                                                                   : sectionTr("Color Profile"));
            m_color->setEntries(state.colors);
            m_color->setCurrentKey(state.colorKey);
            sectionSetShown(m_inputRow, layout.inputSource);
            m_input->setEntries(state.inputs);
            m_input->setCurrentKey(state.inputKey);
        }
    }
    // A connected display left out of the preset has an empty group.
    const bool hasContent = state.body != PresetSectionBody::empty;
    // Only an expansion change can animate. Other updates, such as a body that becomes empty, just
    // set the visibility.
    if (expandedChanged)
        showExpanded(state.expanded && hasContent, !first);
    else
        sectionSetShown(m_body, state.expanded && hasContent);
}

void PresetDisplaySection::showExpanded(bool expanded, bool animated)
{
    // Without animation the height limit is lifted and visibility alone decides.
    if (!animated || !ui::animationsEnabled() || !isVisible()) {
        m_body->setMaximumHeight(QWIDGETSIZE_MAX);
        sectionSetShown(m_body, expanded);
        return;
    }
    // The full height is measured before the limit is set to 0, so it reflects the content.
    const int full = m_body->sizeHint().height();
    if (expanded) {
        // Expanding starts from height 0 and becomes visible before growing.
        m_body->setMaximumHeight(0);
        m_body->show();
    }
    // The maximum height is animated over 200 ms towards the full height or towards 0.
    QAbstractAnimation* animation =
        ui::animate(m_body, "maximumHeight", expanded ? full : 0, 200, QEasingCurve::OutCubic);
    if (!animation)
        return;
    // When the animation ends, the height limit is lifted and the body's final visibility is set,
    // so a collapsed body is hidden and not just 0 high.
    connect(animation, &QAbstractAnimation::finished, m_body, [body = m_body, expanded] {
        body->setMaximumHeight(QWIDGETSIZE_MAX);
        body->setVisible(expanded);
    });
}

PresetFormCard::PresetFormCard(QWidget* parent) : QWidget(parent) {}

void PresetFormCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ui::Palette colors = ui::palette(ui::currentColorScheme());
    QPainterPath path;
    // Inset by half a pixel so the 1-pixel outline falls on pixel centers and is not cut at the
    // edges.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    // The card fill is drawn at 85% opacity, so what lies behind the form shows through slightly.
    painter.fillPath(path, ui::withOpacity(colors.cardBackground, 0.85));
    painter.setPen(QPen(colors.outline, 1));
    painter.drawPath(path);
}

#include "moc_PresetDisplaySections.cpp"
