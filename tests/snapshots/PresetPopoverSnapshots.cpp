#include "platform/GuiApplication.h"

#include "Snapshots.h"

#include "core/DisplayStore.h"
#include "editors/PresetSummaryView.h"
#include "editors/PresetValuePopover.h"
#include "ui/Scheme.h"

#include <QHBoxLayout>

namespace {

// The editor model and the window holding the values button, kept until the popover is rendered.
struct ValuesPopoverScene {
    std::unique_ptr<PresetEditorViewModel> model;
    std::unique_ptr<QWidget> window;
};

// The value popover of the display that offers the most values, opened from its values button, with
// levels set apart so each slider shows its own.
snapshots::Snapshot valuesPopover()
{
    auto scene = std::make_unique<ValuesPopoverScene>();
    scene->model = std::make_unique<PresetEditorViewModel>(DisplayStore::shared().connectedDisplays());
    PresetEditorViewModel& model = *scene->model;
    int chosen = 0;
    size_t most = 0;
    for (size_t i = 0; i < model.displays().size(); ++i) {
        if (!model.displays()[i].display)
            continue;
        const size_t rows = presetSliderRows(presetValueControls(*model.displays()[i].display)).size();
        if (rows > most) {
            most = rows;
            chosen = int(i);
        }
    }
    if (!model.displays().empty()) {
        DisplayPresetViewModel row = model.displays()[size_t(chosen)];
        row.setLevel(PresetLevel::brightness, 80);
        row.setLevel(PresetLevel::xdrBrightness, 35);
        row.setLevel(PresetLevel::contrast, 50);
        row.setLevel(PresetLevel::volume, 15);
        model.setRow(chosen, row);
    }

    scene->window = std::make_unique<QWidget>();
    scene->window->setPalette(ui::qtPalette(ui::currentColorScheme()));
    scene->window->setAutoFillBackground(true);
    auto* line = new QHBoxLayout(scene->window.get());
    line->setContentsMargins(12, 12, 12, 12);
    auto* button = new PresetValuesButton(model, chosen, scene->window.get());
    line->addWidget(button);
    scene->window->move(200, 200);
    scene->window->show();
    button->openPopover();
    QWidget* view = button->popover() ? static_cast<QWidget*>(button->popover()) : scene->window.get();
    return {view, snapshots::keep(std::move(scene))};
}

LUMIVO_SNAPSHOT("preset-values-popover", valuesPopover);

} // namespace
