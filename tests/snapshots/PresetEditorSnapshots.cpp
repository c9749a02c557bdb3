#include "platform/GuiApplication.h"

#include "Snapshots.h"

#include "core/DisplayStore.h"
#include "editors/PresetDisplaySections.h"
#include "editors/PresetEditorView.h"
#include "editors/PresetEditorViewModel.h"
#include "presets/PresetStore.h"
#include "presets/PresetWindows.h"
#include "ui/Switch.h"

#include <QLayout>
#include <QScrollBar>

namespace {

// The preset windows hold the editor, as in the application.
const bool presetEditorInstalled = (PresetEditorView::install(), true);

const QString projectorUUID = QStringLiteral("5A1B2C3D-0000-4000-8000-00000000C0DE");

// A preset as the editor makes it: every connected display with values, an arrangement, Dark Mode on.
Preset editorMadePreset(const QString& name)
{
    PresetEditorViewModel model(DisplayStore::shared().connectedDisplays());
    model.setPresetName(name);
    PresetEditorRows rows = model.displays();
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i].setLevel(PresetLevel::brightness, int(30 + 10 * i));
        rows[i].setLevel(PresetLevel::contrast, 60);
        rows[i].setLevel(PresetLevel::volume, 20);
    }
    if (rows.size() > 1)
        rows[1].inputSource = PickableDisplayInputSource::hdmi2;
    model.setDisplays(rows);
    // As the arrangement switch does: the layout and the modes the displays show now.
    model.setIncludeArrangement(true);
    model.refreshArrangementFromSystem();
    AllDisplaySettingsPresetViewModel shared;
    shared.darkMode = PresetToggleBehavior::turnOn;
    model.setAllDisplaySettings(shared);
    return model.makePreset();
}

// The stored preset of that name, stored first when there is none.
Preset storedPreset(const QString& name, const std::function<Preset()>& make)
{
    if (const auto presets = PresetStore::shared().loadPresets())
        for (const Preset& preset : *presets)
            if (preset.name == name)
                return preset;
    const Preset preset = make();
    PresetStore::shared().addPreset(preset);
    return preset;
}

// The editor of a preset that also names a projector not connected now, first in its list and in its
// arrangement, so the canvas is disabled.
Preset presetWithDisconnectedDisplay()
{
    Preset preset = editorMadePreset(QStringLiteral("Presentation"));
    SavedDisplayState projector;
    projector.displayName = QStringLiteral("Meeting Room Projector");
    projector.displayUuid = projectorUUID;
    projector.brightness = 100;
    preset.displayState->insert(preset.displayState->begin(), projector);
    if (preset.displayArrangement) {
        const DisplayArrangementItem& last = preset.displayArrangement->items.back();
        preset.displayArrangement->items.push_back(
            {projectorUUID, QPointF(last.origin.x() + last.size.width(), 0), QSizeF(1920, 1080), false});
    }
    return preset;
}

PresetEditorView* openEditor(QWidget* window)
{
    return window ? window->findChild<PresetEditorView*>() : nullptr;
}

// The window open as a person would see it; closed (and so forgotten) once the snapshot is taken.
snapshots::Snapshot presetWindow(const std::optional<Preset>& preset, const std::function<void(PresetEditorView&)>& prepare = {})
{
    if (preset)
        PresetWindows::shared().openEditPresetWindow(*preset);
    else
        PresetWindows::shared().openPresetsWindow();
    QWidget* window = PresetWindows::shared().presetsWindow();
    PresetEditorView* editor = openEditor(window);
    if (!editor)
        return {};
    if (prepare) {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        prepare(*editor);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    std::shared_ptr<void> close(nullptr, [](void*) {
        if (QWidget* w = PresetWindows::shared().presetsWindow())
            w->close();
    });
    return {window, close};
}

void scrollTo(PresetEditorView& editor, QWidget* section)
{
    editor.widget()->layout()->activate();
    editor.verticalScrollBar()->setValue(section->mapTo(editor.widget(), QPoint(0, 0)).y() - 20);
}

// The preset's editor once the display of that name went away, then `edit` done in it, scrolled to the
// arrangement.
snapshots::Snapshot editorWithout(const QString& displayName, const Preset& preset,
                                  const std::function<void(PresetEditorView&)>& edit = {})
{
    // The store publishes the list without the display, as a refresh after it went away does; the list
    // it had comes back once the snapshot is taken.
    auto before = std::make_shared<QList<DisplayPtr>>(DisplayStore::shared().connectedDisplays());
    snapshots::Snapshot window = presetWindow(preset, [before, displayName, edit](PresetEditorView& editor) {
        QList<DisplayPtr> without = *before;
        without.removeIf([&](const DisplayPtr& d) { return d->name() == displayName; });
        DisplayStore::shared().setConnectedDisplays(without);
        if (edit) {
            edit(editor);
            QCoreApplication::processEvents();
        }
        if (editor.arrangementSection())
            scrollTo(editor, editor.arrangementSection());
    });
    std::shared_ptr<void> shown = window.keepAlive;
    return {window.view, std::shared_ptr<void>(nullptr, [shown, before](void*) mutable {
                shown.reset();
                DisplayStore::shared().setConnectedDisplays(*before);
            })};
}

snapshots::Snapshot editorWithDisplayUnplugged()
{
    return editorWithout(QStringLiteral("LG HDR 4K"), storedPreset(QStringLiteral("Evening Reading"), [] {
                             return editorMadePreset(QStringLiteral("Evening Reading"));
                         }));
}

// "Night at the Desk" arranges all four displays; the DELL is unplugged and the LG made the main display: the DELL
// keeps its place, drawn as not connected.
snapshots::Snapshot editorUnpluggedAfterAnEdit()
{
    const Preset night = storedPreset(QStringLiteral("Night at the Desk"), [] {
        PresetEditorViewModel model(DisplayStore::shared().connectedDisplays());
        model.setPresetName(QStringLiteral("Night at the Desk"));
        model.setIncludeArrangement(true);
        model.refreshArrangementFromSystem();
        return model.makePreset();
    });
    return editorWithout(QStringLiteral("DELL U2720Q"), night, [](PresetEditorView& editor) {
        PresetEditorViewModel& model = *editor.viewModel();
        const auto& rows = model.displays();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].lastKnownDisplayName == QLatin1String("LG HDR 4K"))
                setPresetRowSwitch(model, int(i), PresetRowSetting::setAsMain, true);
    });
}

} // namespace

LUMIVO_SNAPSHOT("presets-window", [] { return presetWindow(std::nullopt); });
LUMIVO_SNAPSHOT("edit-preset-window", [] {
    return presetWindow(storedPreset(QStringLiteral("Evening Reading"), [] { return editorMadePreset(QStringLiteral("Evening Reading")); }));
});
LUMIVO_SNAPSHOT("preset-editor-arrangement", [] {
    return presetWindow(std::nullopt, [](PresetEditorView& editor) {
        if (editor.arrangementSwitch())
            editor.arrangementSwitch()->click();
    });
});
LUMIVO_SNAPSHOT("preset-editor-sync", [] {
    return presetWindow(std::nullopt, [](PresetEditorView& editor) {
        PresetEditorViewModel& model = *editor.viewModel();
        if (model.displays().size() < 3)
            return;
        model.setPresetName(QStringLiteral("Movie & Games"));
        setPresetRowSwitch(model, 1, PresetRowSetting::syncSource, true);
        scrollTo(editor, editor.displaySections()[1]);
    });
});
// Scrolled to the projector's section, with the connected displays' sections below it.
LUMIVO_SNAPSHOT("preset-editor-disconnected", [] {
    return presetWindow(storedPreset(QStringLiteral("Presentation"), presetWithDisconnectedDisplay), [](PresetEditorView& editor) {
        if (!editor.displaySections().empty())
            scrollTo(editor, editor.displaySections().front());
    });
});
// A monitor that does not answer DDC never reported its levels: its summary says so instead of numbers.
LUMIVO_SNAPSHOT("preset-editor-values-not-reported", [] {
    return presetWindow(std::nullopt, [](PresetEditorView& editor) {
        if (!editor.displaySections().empty())
            scrollTo(editor, editor.displaySections().back());
    });
});
// The LG monitor unplugged while its preset is edited: its section can no longer be edited and the
// canvas is locked over the layout it stood in.
LUMIVO_SNAPSHOT("preset-editor-unplugged-while-open", editorWithDisplayUnplugged);
LUMIVO_SNAPSHOT("preset-editor-unplugged-after-edit", editorUnpluggedAfterAnEdit);
