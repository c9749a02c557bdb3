#include "platform/GuiApplication.h"

#include "Snapshots.h"

#include "input/ModernOSD.h"
#include "ui/Scheme.h"

#include <QVBoxLayout>

namespace {

// The indicator as it shows for a brightness step, an extra-brightness step and a Samsung set's volume,
// on the scheme's backdrop.
snapshots::Snapshot indicators()
{
    auto window = std::make_unique<QWidget>();
    window->setPalette(ui::qtPalette(ui::currentColorScheme()));
    window->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(4);
    const OSDView views[] = {
        {QStringLiteral("sun.max"), 72, 100, false, false, 12},
        {QStringLiteral("sun.max"), 40, 100, true, false, 12},
        {QStringLiteral("speaker.wave.2"), 30, 100, false, true, 12},
    };
    for (const OSDView& view : views) {
        auto* indicator = new OSDViewWidget;
        indicator->setView(view);
        column->addWidget(indicator);
    }
    window->show();
    QWidget* view = window.get();
    return {view, snapshots::keep(std::move(window))};
}

} // namespace

LUMIVO_SNAPSHOT("indicator", indicators);
