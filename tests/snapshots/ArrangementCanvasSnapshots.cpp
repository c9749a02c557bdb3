#include "platform/GuiApplication.h"

#include "Snapshots.h"

#include "core/DisplayStore.h"
#include "editors/ArrangementCanvas.h"
#include "editors/PresetEditorViewModel.h"
#include "ui/Scheme.h"

namespace {

// The preset editor's arrangement area alone, 600 × 200, over its own model.
struct CanvasSnapshot {
    std::unique_ptr<PresetEditorViewModel> model;
    std::unique_ptr<ArrangementViewWrapper> view;
};

snapshots::Snapshot canvasOf(std::unique_ptr<PresetEditorViewModel> model)
{
    auto parts = std::make_unique<CanvasSnapshot>();
    parts->model = std::move(model);
    parts->view = std::make_unique<ArrangementViewWrapper>(parts->model.get());
    parts->view->setPalette(ui::qtPalette(ui::currentColorScheme()));
    parts->view->setAutoFillBackground(true);
    parts->view->resize(600, 200);
    QWidget* view = parts->view.get();
    return {view, snapshots::keep(std::move(parts))};
}

// A new preset of the embedded machine's displays: the layout as the system has it.
snapshots::Snapshot arrangementCanvas()
{
    return canvasOf(std::make_unique<PresetEditorViewModel>(DisplayStore::shared().connectedDisplays()));
}

// A stored preset whose layout names a projector that is not plugged in: locked under the cover.
snapshots::Snapshot disabledCanvas()
{
    const auto& displays = DisplayStore::shared().connectedDisplays();
    Preset preset;
    preset.name = QStringLiteral("Presentation");
    preset.isLegacyPreset = false;
    std::vector<SavedDisplayState> states;
    DisplayArrangement arrangement;
    for (const DisplayPtr& display : displays.mid(0, 2)) {
        SavedDisplayState state;
        state.displayName = display->name();
        state.displayUuid = display->displayUUID().value_or(QString());
        states.push_back(state);
    }
    SavedDisplayState projector;
    projector.displayName = QStringLiteral("Projector");
    projector.displayUuid = QStringLiteral("0F0F0F0F-1111-4222-8333-444455556666");
    states.push_back(projector);
    arrangement.items = {{states[0].displayUuid, QPointF(0, 0), QSizeF(1512, 982), true},
                         {states[1].displayUuid, QPointF(1512, -300), QSizeF(2560, 1440), false},
                         {projector.displayUuid, QPointF(0, 982), QSizeF(1920, 1080), false}};
    preset.displayState = states;
    preset.displayArrangement = arrangement;
    return canvasOf(std::make_unique<PresetEditorViewModel>(preset));
}

// A single display: nothing to arrange, only the empty panel.
snapshots::Snapshot emptyCanvas()
{
    return canvasOf(std::make_unique<PresetEditorViewModel>(DisplayStore::shared().connectedDisplays().mid(0, 1)));
}

LUMIVO_SNAPSHOT("arrangement-canvas", arrangementCanvas);
LUMIVO_SNAPSHOT("arrangement-canvas-disabled", disabledCanvas);
LUMIVO_SNAPSHOT("arrangement-canvas-empty", emptyCanvas);

} // namespace
