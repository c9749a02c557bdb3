#include "platform/GuiApplication.h"

#include "Snapshots.h"

#include "app/AlertPresenter.h"
#include "ui/Scheme.h"

#include <QMessageBox>

namespace {

// An alert as the presenter shows it, over the scheme's palette.
snapshots::Snapshot alert(const platform::alerts::Alert& shown)
{
    std::unique_ptr<QMessageBox> box = makeAlertBox(shown);
    box->setPalette(ui::qtPalette(ui::currentColorScheme()));
    box->show();
    QWidget* view = box.get();
    return {view, snapshots::keep(std::move(box))};
}

snapshots::Snapshot deletePreset(const QString& name)
{
    return alert({platform::alerts::Style::warning, QStringLiteral("Delete Preset"),
                  QStringLiteral("Are you sure you want to delete \"%1\"?").arg(name),
                  {QStringLiteral("Delete"), QStringLiteral("Cancel")}, 1});
}

} // namespace

// A name that looks like markup shows as typed; Cancel is the default.
LUMIVO_SNAPSHOT("alert-delete-preset", [] { return deletePreset(QStringLiteral("<b>Night</b> &amp; <i>Day</i> <img src=x>")); });
// A 200-character name wraps inside the alert.
LUMIVO_SNAPSHOT("alert-delete-preset-long-name", [] {
    return deletePreset(QString(100, QLatin1Char('N')) + QStringLiteral("ight ") + QString(95, QLatin1Char('W')));
});
