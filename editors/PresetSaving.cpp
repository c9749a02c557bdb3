#include "platform/GuiApplication.h"

#include "editors/PresetSaving.h"

#include "presets/PresetWindows.h"

#include "editors/ScheduleWidgets.h"
#include "presets/PresetStore.h"
#include "ui/KeyboardFocus.h"
#include "ui/Scheme.h"

#include <QVBoxLayout>

namespace {

QString savingText(const char* text)
{
    return QCoreApplication::translate("PresetSaving", text);
}

QString duplicateNameMessage()
{
    return savingText("A preset with the same name already exists.\n\n"
                      "You can manage your existing presets in %1")
        .arg(presetsSettingsLocation());
}

} // namespace

platform::alerts::Alert presetEditorAlert(const QString& message, const QString& informative)
{
    return platform::alerts::Alert{platform::alerts::Style::critical, message, informative, {savingText("Okay")}};
}

std::optional<platform::alerts::Alert> presetSaveRefusal(const PresetEditorViewModel& model, PresetStore& store)
{
    // A name that shows nothing (spaces, zero-width or control characters only) is no name; a new one must
    // also fit every path and hold no control or direction character. An edited preset may keep its name.
    const QString name = model.preset().name;
    const QString current = model.isEditingPreset() ? model.initialPresetName().value_or(QString()) : QString();
    if (const auto refusal = PresetNames::refusal(name, current))
        return presetEditorAlert(refusal->kind == PresetNames::Refusal::Kind::blank
                                     ? savingText("Please enter a name for your preset.")
                                     : refusal->message());

    const auto& rows = model.displays();
    if (std::none_of(rows.begin(), rows.end(), [](const DisplayPresetViewModel& row) { return row.includedInPreset; }))
        return presetEditorAlert(savingText("Atleast one display should be included in the preset!"));

    // Checked here, before the arrangement, by the rule the store itself refuses names with.
    if (!model.isEditingPreset())
        if (const auto stored = store.loadPresets())
            for (const Preset& preset : *stored)
                if (PresetNames::clash(preset.name, name))
                    return presetEditorAlert(duplicateNameMessage());

    // The layout that will be stored is the one that must hold together.
    if (const auto arrangement = model.savedArrangement(); arrangement && !arrangement->isConnected())
        return presetEditorAlert(savingText("Display arrangement is invalid"),
                                 savingText("All displays must be connected (touching edges). Please adjust the display "
                                            "arrangement so that all displays share at least one edge with another "
                                            "display."));
    return std::nullopt;
}

bool savePreset(const PresetEditorViewModel& model, PresetStore& store)
{
    if (const auto refusal = presetSaveRefusal(model, store)) {
        platform::alerts::runModal(*refusal);
        return false;
    }
    const Preset preset = model.makePreset();
    // One update replaces the preset the editor was opened from, even under a new name: the store refuses a
    // name another preset has, instead of losing that preset.
    const PresetStoreResult result = model.isEditingPreset()
        ? store.updatePreset(preset, model.initialPresetName().value_or(QString()))
        : store.addPreset(preset);
    if (result == PresetStoreResult::done)
        return true;
    platform::alerts::runModal(presetEditorAlert(result == PresetStoreResult::nameTaken
                                                     ? duplicateNameMessage()
                                                     : PresetStore::describe(result, PresetNames::cleaned(preset.name))));
    return false;
}

// --- PresetSaveSection ---------------------------------------------------------------------------

PresetSaveSection::PresetSaveSection(PresetEditorViewModel& model, QWidget* parent) : QWidget(parent), m_model(&model)
{
    setObjectName(QStringLiteral("PresetSaveSection"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    QLabel* hint = ScheduleWidgets::label(
        savingText("You can also create a keyboard shortcut for this preset in %1.").arg(presetShortcutsSettingsLocation()), 11,
        QFont::Normal, ScheduleWidgets::Tone::secondary, this);
    hint->setAlignment(Qt::AlignHCenter);
    hint->setWordWrap(true);
    stack->addWidget(hint);
    m_button = new QPushButton(savingText("Save Preset"), this);
    m_button->setObjectName(QStringLiteral("SavePresetButton"));
    // The label stands 32 points clear of the button's sides.
    m_button->setMinimumWidth(m_button->fontMetrics().horizontalAdvance(m_button->text()) + 2 * 32 + 8);
    stack->addWidget(m_button, 0, Qt::AlignHCenter);
    // The editor's default action: drawn as the default, and pressed by Enter that no control takes.
    ui::setProminent(m_button, true);
    ui::setDefaultButton(m_button);
    connect(m_button, &QPushButton::clicked, this, &PresetSaveSection::save);
}

void PresetSaveSection::save()
{
    if (m_model && savePreset(*m_model, PresetStore::shared()))
        Q_EMIT saved();
}

#include "moc_PresetSaving.cpp"
