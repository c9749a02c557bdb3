/*
 * Builds the preset editor's scrolling form and keeps it in step with a PresetEditorViewModel. The
 * constructor lays out the fixed sections once: name, shared settings, one PresetDisplaySection
 * per row, and save. The arrangement section is built later at layout index 1, right after the
 * name, and is dropped or rebuilt whenever the number of arrangeable displays changes. User input
 * goes straight to model setters, and every model change signal, including the relayed
 * reference-mode notification, lands in refresh(), which writes the model's state back into the
 * existing widgets. The first show also sets the initial focus and asks the reference-mode store
 * to probe the connected displays.
 */
#include "platform/GuiApplication.h"

#include "editors/PresetEditorView.h"

#include "core/DisplayStore.h"
#include "core/ReferenceModeStore.h"
#include "editors/ArrangementCanvas.h"
#include "editors/PresetEditorViewModel.h"
#include "editors/PresetSaving.h"
#include "editors/PresetSummaryView.h"
#include "platform/Notifications.h"
#include "presets/PresetWindows.h"
#include "ui/KeyboardFocus.h"
#include "ui/Scheme.h"
#include "ui/Switch.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// Sizes in pixels: the margin around the whole column, the gap between sections, and the
// horizontal padding of each card, which headers and footers reuse so their text lines up with the
// card's content.
constexpr int editorMargin = 20;
constexpr int editorSectionSpacing = 18;
constexpr int editorCardPadding = 14;

// Translates in the "PresetEditorView" context, the same context the QT_TRANSLATE_NOOP titles of
// the shared settings are marked in, so those titles are found too.
QString editorTr(const char* text)
{
    return QCoreApplication::translate("PresetEditorView", text);
}

// A section of the grouped form: an optional header above the card, an optional footer below it.
struct EditorSection {
    QWidget* section;
    // Null when the section was made without header text; in this file only the arrangement
    // section adds a control to it.
    QHBoxLayout* header;
    PresetFormCard* card;
    QVBoxLayout* content;
};

// From top to bottom: a header row (only for non-empty headerText), the card with its content
// layout, and a word-wrapped footer label (only for non-empty footerText). Everything is parented
// to the section, so adding the section to a layout places all of it.
EditorSection editorSection(const QString& headerText, const QString& footerText, QWidget* parent)
{
    auto* section = new QWidget(parent);
    auto* stack = new QVBoxLayout(section);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    QHBoxLayout* header = nullptr;
    if (!headerText.isEmpty()) {
        header = new QHBoxLayout;
        // 14 pixels on the left against 10 on the right; a control added after the stretch, as the
        // arrangement switch is, sits at that right edge.
        header->setContentsMargins(editorCardPadding, 0, editorCardPadding - 4, 0);
        header->addWidget(editorLabel(headerText, 13, QFont::DemiBold, false, section));
        header->addStretch(1);
        stack->addLayout(header);
    }
    auto* card = new PresetFormCard(section);
    auto* content = new QVBoxLayout(card);
    content->setContentsMargins(editorCardPadding, 10, editorCardPadding, 10);
    content->setSpacing(10);
    stack->addWidget(card);
    if (!footerText.isEmpty()) {
        QLabel* footer = editorLabel(footerText, 11, QFont::Normal, true, section);
        footer->setWordWrap(true);
        footer->setContentsMargins(editorCardPadding, 0, editorCardPadding, 0);
        stack->addWidget(footer);
    }
    return {section, header, card, content};
}

// A thin line between the rows of a card.
QWidget* editorDivider(QWidget* parent)
{
    // A 1-pixel-high widget filling its background with the palette's Window colour; the callback
    // given to ui::followSchemeColors sets that colour to the outline colour of the current
    // scheme.
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    ui::followSchemeColors(line, [line] {
        QPalette palette = line->palette();
        palette.setColor(QPalette::Window, ui::palette(ui::currentColorScheme()).outline);
        line->setPalette(palette);
    });
    return line;
}

} // namespace

PresetEditorView::PresetEditorView(PresetEditorViewModel* viewModel, QWidget* parent) : QScrollArea(parent), m_model(viewModel)
{
    setObjectName(QStringLiteral("PresetEditorView"));
    // The form takes the focus to hear Enter and Escape, but Tab goes to its controls, not to it.
    setFocusPolicy(Qt::ClickFocus);
    // Reparenting makes the view own the model, so the model is deleted with the view.
    m_model->setParent(this);
    setFrameShape(QFrame::NoFrame);
    // The column is resized to the viewport's width and the horizontal bar is off, so the form
    // only ever scrolls vertically.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The window's material shows through.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    m_column = new QWidget;
    m_column->setAutoFillBackground(false);
    m_layout = new QVBoxLayout(m_column);
    m_layout->setContentsMargins(editorMargin, editorMargin, editorMargin, editorMargin);
    m_layout->setSpacing(editorSectionSpacing);

    // The arrangement section is inserted between these two later, at index 1.
    // makeSharedSettingsSection must run before the final refresh(), which indexes its three
    // pickers.
    m_layout->addWidget(makeNameSection());
    m_layout->addWidget(makeSharedSettingsSection());
    // Rows are never added or removed while the editor is open.
    for (int i = 0; i < int(m_model->displays().size()); ++i) {
        // Each section gets the model and its row index rather than a copy of the row, so
        // refreshSections can look the row up again on every refresh.
        auto* section = new PresetDisplaySection(*m_model, i, m_column);
        m_sections.push_back(section);
        m_layout->addWidget(section);
    }
    EditorSection save = editorSection(QString(), QString(), m_column);
    save.section->setObjectName(QStringLiteral("SaveSection"));
    // The save card has no header or footer and taller vertical padding than other cards (14
    // instead of 10).
    save.content->setContentsMargins(editorCardPadding, 14, editorCardPadding, 14);
    m_save = new PresetSaveSection(*m_model, save.card);
    save.content->addWidget(m_save);
    // After a save the view emits saved() first, then closes the presets window if there is one.
    connect(m_save, &PresetSaveSection::saved, this, [this] {
        Q_EMIT saved();
        if (QWidget* window = PresetWindows::shared().presetsWindow())
            window->close();
    });
    m_layout->addWidget(save.section);
    m_layout->addStretch(1);
    setWidget(m_column);

    // Every model change signal, whichever field it names, runs the same full refresh().
    for (auto signal : {&PresetEditorViewModel::presetChanged, &PresetEditorViewModel::displaysChanged,
                        &PresetEditorViewModel::arrangementChanged, &PresetEditorViewModel::mainDisplayUUIDChanged,
                        &PresetEditorViewModel::includeArrangementChanged, &PresetEditorViewModel::allDisplaySettingsChanged,
                        &PresetEditorViewModel::referenceModesChanged})
        connect(m_model, signal, this, &PresetEditorView::refresh);
    // The display presets the displays offer arrive after the probe of the first appearance.
    platform::NotificationCenter::shared().observe(DisplayReferenceModeDidChange, this, [this](const QVariant&) {
        // The model reloads its colour profiles and reference modes and emits
        // referenceModesChanged, which reaches refresh() through the connections above.
        m_model->referenceModesDidChange();
    });
    // This first call also builds the arrangement section when it is needed, since
    // m_arrangementCount starts at -1 and never equals a real count.
    refresh();
}

QWidget* PresetEditorView::makeNameSection()
{
    EditorSection name = editorSection(QString(), QString(), m_column);
    name.section->setObjectName(QStringLiteral("NameSection"));
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(editorLabel(editorTr("Preset Name"), 13, QFont::Normal, false, name.card));
    // textEdited fires only for user edits, not for the setText in refresh(), so writing the
    // model's name back into the field does not feed it into the model again.
    m_name = new QLineEdit(name.card);
    m_name->setObjectName(QStringLiteral("PresetNameField"));
    m_name->setPlaceholderText(editorTr("Example: Night Time, Dim"));
    m_name->setAccessibleName(editorTr("Preset Name"));
    m_name->setFont(ui::pixelFont(QApplication::font(), 13, QFont::Normal));
    // Stored exactly as typed.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) { m_model->setPresetName(text); });
    row->addWidget(m_name, 1);
    name.content->addLayout(row);
    return name.section;
}

QWidget* PresetEditorView::makeSharedSettingsSection()
{
    EditorSection shared =
        editorSection(editorTr("All Display Settings"),
                      editorTr("Choose whether this preset should leave these shared display settings unchanged or turn them on or off."),
                      m_column);
    shared.section->setObjectName(QStringLiteral("AllDisplaySettingsSection"));
    const char* titles[] = {QT_TRANSLATE_NOOP("PresetEditorView", "Dark Mode"), QT_TRANSLATE_NOOP("PresetEditorView", "Night Shift"),
                            QT_TRANSLATE_NOOP("PresetEditorView", "True Tone")};
    // One row per shared setting, in the order of m_sharedPickers indexes 0 to 2 that refresh()
    // reads; dividers go between rows, none before the first.
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            shared.content->addWidget(editorDivider(shared.card));
        auto* row = new QHBoxLayout;
        row->addWidget(editorLabel(editorTr(titles[i]), 13, QFont::Normal, false, shared.card));
        row->addStretch(1);
        auto* picker = new PresetPicker(shared.card);
        // Built from the untranslated title with its spaces removed, for example "Night Shift"
        // gives "NightShiftPicker", so the name is the same in every language.
        picker->setObjectName(QString::fromLatin1(titles[i]).remove(QLatin1Char(' ')) + QStringLiteral("Picker"));
        picker->setEntries(toggleBehaviorEntries());
        // An unrecognised key is ignored. Otherwise the current settings are copied, the field for
        // row i is replaced and the whole value is published, which emits
        // allDisplaySettingsChanged and so refreshes the pickers.
        connect(picker, &PresetPicker::chosen, this, [this, i](const QString& key) {
            const auto behavior = PresetToggleBehaviors::fromRawValue(key);
            if (!behavior)
                return;
            AllDisplaySettingsPresetViewModel settings = m_model->allDisplaySettings();
            (i == 0 ? settings.darkMode : i == 1 ? settings.nightShift : settings.trueTone) = *behavior;
            m_model->setAllDisplaySettings(settings);
        });
        row->addWidget(picker);
        shared.content->addLayout(row);
        m_sharedPickers.push_back(picker);
    }
    return shared.section;
}

// Drops any existing arrangement section and builds a new one when at least two displays take
// part. The count is stored even when it is below 2, so no rebuild happens until the count changes
// again.
void PresetEditorView::rebuildArrangementSection(int count)
{
    if (m_arrangement) {
        // Gone from the form now; released once whatever event is running has returned.
        m_layout->removeWidget(m_arrangement);
        m_arrangement->hide();
        m_arrangement->deleteLater();
        // The child pointers are cleared along with the section, so the accessors report null and
        // refreshArrangementSection stops at the missing section.
        m_arrangement = nullptr;
        m_arrangementSwitch = nullptr;
        m_canvas = nullptr;
        m_arrangementOn = nullptr;
        m_arrangementNote = nullptr;
    }
    m_arrangementCount = count;
    if (count < 2)
        return;
    EditorSection arrangement = editorSection(editorTr("Display Arrangement"), QString(), m_column);
    // The object name carries the count, for example "arrangement-3" for three displays.
    arrangement.section->setObjectName(QStringLiteral("arrangement-%1").arg(count));
    m_arrangementSwitch = new ui::Switch(QString(), arrangement.section);
    m_arrangementSwitch->setObjectName(QStringLiteral("ArrangementSwitch"));
    m_arrangementSwitch->setAccessibleName(editorTr("Display Arrangement"));
    arrangement.header->addWidget(m_arrangementSwitch);
    connect(m_arrangementSwitch, &QAbstractButton::toggled, this, [this](bool on) {
        m_model->setIncludeArrangement(on);
        // The canvas starts from the layout the system has now.
        if (on)
            m_model->refreshArrangementFromSystem();
    });

    // The card holds two alternatives: m_arrangementOn with the 200-pixel canvas and its caption,
    // and m_arrangementNote; refreshArrangementSection shows exactly one of them, depending on
    // includeArrangement.
    m_arrangementOn = new QWidget(arrangement.card);
    auto* on = new QVBoxLayout(m_arrangementOn);
    on->setContentsMargins(0, 0, 0, 0);
    on->setSpacing(8);
    m_canvas = new ArrangementViewWrapper(m_model, m_arrangementOn);
    m_canvas->setFixedHeight(200);
    on->addWidget(m_canvas);
    QLabel* caption = editorLabel(editorTr("Drag displays to arrange them. Use the toggle below to set the main display."), 11,
                                  QFont::Normal, true, m_arrangementOn);
    caption->setWordWrap(true);
    on->addWidget(caption);
    arrangement.content->addWidget(m_arrangementOn);
    m_arrangementNote = editorLabel(editorTr("Display arrangement will not be changed when this preset is activated."), 12,
                                    QFont::Normal, true, arrangement.card);
    m_arrangementNote->setWordWrap(true);
    m_arrangementNote->setContentsMargins(0, 4, 0, 4);
    arrangement.content->addWidget(m_arrangementNote);

    m_arrangement = arrangement.section;
    // Index 1 places the section directly after the name section, which is the layout's first
    // item.
    m_layout->insertWidget(1, m_arrangement);
}

void PresetEditorView::refreshArrangementSection()
{
    // The section is rebuilt only when the number of arrangement rows changes, so any other edit
    // keeps the existing canvas.
    const int count = int(m_model->arrangementDisplays().size());
    if (count != m_arrangementCount)
        rebuildArrangementSection(count);
    if (!m_arrangement)
        return;
    const bool include = m_model->includeArrangement();
    sectionSetSwitch(m_arrangementSwitch, include);
    sectionSetShown(m_arrangementOn, include);
    sectionSetShown(m_arrangementNote, !include);
}

// Computed by resolutionItems on the first request for a display id, then served from
// m_resolutionItems for the editor's lifetime; a reconnected display with the same id gets the
// cached list.
const std::vector<DisplayResolutionItem>& PresetEditorView::resolutionItemsOf(const Display& display)
{
    auto it = m_resolutionItems.find(display.id());
    if (it == m_resolutionItems.end())
        it = m_resolutionItems.emplace(display.id(), resolutionItems(display.id())).first;
    return it->second;
}

void PresetEditorView::refreshSections()
{
    // An empty list shared by rows whose display is not connected, so presetSectionState always
    // receives a reference to a live vector.
    static const std::vector<DisplayResolutionItem> noItems;
    const PresetEditorRows& rows = m_model->displays();
    for (PresetDisplaySection* section : m_sections) {
        const int index = section->index();
        if (size_t(index) >= rows.size())
            continue;
        const DisplayPtr& display = rows[size_t(index)].display;
        std::optional<PresetSectionDisplayFacts> facts;
        // Display facts are read only for a connected row; a disconnected row passes none.
        if (display)
            facts = readPresetSectionFacts(*display);
        section->setState(presetSectionState(*m_model, index, facts, display ? resolutionItemsOf(*display) : noItems));
    }
}

void PresetEditorView::refresh()
{
    const QString& name = m_model->preset().name;
    // Equal while the user types: the field keeps its cursor and selection.
    if (m_name->text() != name) {
        // The blocker keeps the field from emitting any signal for this programmatic change.
        const QSignalBlocker blocker(m_name);
        m_name->setText(name);
    }
    refreshArrangementSection();
    const AllDisplaySettingsPresetViewModel& shared = m_model->allDisplaySettings();
    // Indexes 0, 1 and 2 are Dark Mode, Night Shift and True Tone, as built in
    // makeSharedSettingsSection.
    m_sharedPickers[0]->setCurrentKey(PresetToggleBehaviors::rawValue(shared.darkMode));
    m_sharedPickers[1]->setCurrentKey(PresetToggleBehaviors::rawValue(shared.nightShift));
    m_sharedPickers[2]->setCurrentKey(PresetToggleBehaviors::rawValue(shared.trueTone));
    refreshSections();
}

std::optional<int> PresetEditorView::showingSliderPopoverForIndex() const
{
    // The index of the first section, in order, whose values button has a popover open; none when
    // no popover is open.
    for (PresetDisplaySection* section : m_sections)
        if (section->valuesButton()->popover())
            return section->index();
    return std::nullopt;
}

void PresetEditorView::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    // Once per editor: the probe's results come back through the notification.
    if (m_hasRequestedReferenceModeRefresh)
        return;
    // The flag is set before anything else, so on later shows the early return above also skips
    // the focus choice below.
    m_hasRequestedReferenceModeRefresh = true;
    // The focus the window gets when it becomes active: the name of a new preset, else the form itself,
    // which takes Enter and Escape.
    if (!window()->focusWidget()) {
        // This runs only when the window has no focused widget yet: an edited preset focuses the
        // form, a new preset focuses the name field.
        if (m_model->isEditingPreset())
            setFocus(Qt::OtherFocusReason);
        else
            m_name->setFocus(Qt::OtherFocusReason);
    }
    // The answer arrives as DisplayReferenceModeDidChange, which the constructor observes.
    ReferenceModeStore::shared().refreshReferenceModes(DisplayStore::shared().connectedDisplays());
}

void PresetEditorView::keyPressEvent(QKeyEvent* event)
{
    // The keypad modifier is removed so the keypad's Enter counts as plain Enter; Return or Enter
    // with any other modifier goes on to QScrollArea.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        if (m_save->saveButton()->isEnabled())
            m_save->saveButton()->click();
        // Accepted even when the save button is disabled, so Enter never travels further up.
        event->accept();
        return;
    }
    QScrollArea::keyPressEvent(event);
}

bool PresetEditorView::focusNextPrevChild(bool next)
{
    // As the form reads: the arrangement section, made when displays come, stands second.
    return ui::focusNextInLayoutOrder(window(), next) || QScrollArea::focusNextPrevChild(next);
}

PresetEditorView* PresetEditorView::make(const std::optional<Preset>& preset, const QList<DisplayPtr>& displays)
{
    // With a preset the editor opens on it and matches its rows to the connected displays; without
    // one, a new preset is made from `displays`.
    auto* model = preset ? new PresetEditorViewModel(*preset) : new PresetEditorViewModel(displays);
    return new PresetEditorView(model);
}

void PresetEditorView::install()
{
    // From now on, the content the preset windows request is a PresetEditorView built by make().
    PresetWindows::contentFactory() = [](const std::optional<Preset>& preset, const QList<DisplayPtr>& displays) -> QWidget* {
        return make(preset, displays);
    };
}

#include "moc_PresetEditorView.cpp"
