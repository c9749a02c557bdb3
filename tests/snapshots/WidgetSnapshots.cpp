/*
 * Registers snapshot views of the widget windows and of the control configuration dialog. share
 * writes preset names and two JSON-encoded schedules into the app-group defaults suite. Each
 * factory writes that data, through share or directly, before it builds its window, so the order
 * of those steps matters. Every factory shows its window and hands it, or a scene that holds it,
 * to keepAlive. controlsNotSaved forces a write error around a single addControl call to show the
 * failed-save state.
 */
#include "platform/GuiApplication.h"

#include "Snapshots.h"

#include "platform/Defaults.h"
#include "widget/ControlPlacements.h"
#include "widget/ControlsWindow.h"
#include "widget/WidgetWindow.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>

namespace {

// Seventeen names. The full list feeds the four family views, and controls and controlsNotSaved
// use only the first four.
const QStringList presetNames{
    QStringLiteral("Night Time"), QStringLiteral("Coding"),      QStringLiteral("Movie Night"),   QStringLiteral("Reading"),
    QStringLiteral("Work & Focus"), QStringLiteral("Gaming"),    QStringLiteral("Photo Edit"), QStringLiteral("Presentation"),
    QStringLiteral("Late Night"), QStringLiteral("Morning"),     QStringLiteral("Video Call"), QStringLiteral("Design"),
    QStringLiteral("Dim"),        QStringLiteral("Bright Day"),  QStringLiteral("Evening"),    QStringLiteral("Travel"),
    QStringLiteral("Spare"),
};

// The suite as the application leaves it.
void share(const QStringList& names)
{
    // setObject overwrites both keys, so preset or schedule data written by an earlier snapshot in
    // the same run does not carry into this one.
    auto& suite = platform::DefaultsDomain::appGroup();
    suite.setObject(QStringLiteral("presets_for_widget"), names);
    QJsonArray schedules;
    // The schedules are stored as one compact JSON array string, each item built by
    // encodeWidgetSchedule from an identifier, a preset name, a description and a flag.
    schedules.append(widget::encodeWidgetSchedule(
        {QStringLiteral("6F1C8E2A-4B7D-4E11-9A3C-2D5E8F0B1A47"), QStringLiteral("Night Time"), QStringLiteral("at sunset"), true}));
    schedules.append(widget::encodeWidgetSchedule(
        {QStringLiteral("0B9D3F5E-7A21-4C68-8E4B-1F2A3C4D5E6F"), QStringLiteral("Coding"), QStringLiteral("when Mac wakes up"), false}));
    suite.setObject(QStringLiteral("schedules_for_control_center"), QJsonDocument(schedules).toJson(QJsonDocument::Compact));
}

// The family sets which widget size is drawn. names may be empty, as in widget-presets-empty.
snapshots::Snapshot presets(widget::WidgetFamily family, const QStringList& names)
{
    share(names);
    auto window = std::make_unique<widget::WidgetWindow>(family, widget::OpenLink());
    QWidget* view = window.get();
    view->show();
    return {view, snapshots::keep(std::move(window))};
}

// The window is declared last, so it is destroyed before the placements it was built from.
struct ControlsScene {
    std::unique_ptr<widget::ControlPlacements> placements;
    std::unique_ptr<widget::ControlsWindow> window;
};

snapshots::Snapshot controls()
{
    share(presetNames.mid(0, 4));
    // The stored placements file is removed before ControlPlacements is made, so controls saved by
    // an earlier snapshot cannot appear in this scene.
    QFile::remove(widget::ControlPlacements::defaultPath());
    auto scene = std::make_unique<ControlsScene>();
    scene->placements = std::make_unique<widget::ControlPlacements>();
    using widget::ControlKind;
    // allEntities reads the schedules that share just wrote. QList::value returns a
    // default-constructed entity when the index is out of range, rather than failing.
    const QList<widget::WidgetScheduleEntity> schedules = widget::entityQuery::allEntities();
    scene->placements->add({ControlKind::activatePresetButton, QStringLiteral("Night Time"), std::nullopt});
    // The same kind with its second field left empty, next to one set to a preset name.
    scene->placements->add({ControlKind::activatePresetButton, std::nullopt, std::nullopt});
    scene->placements->add({ControlKind::scheduleToggle, std::nullopt, schedules.value(0)});
    scene->placements->add({ControlKind::scheduleToggle, std::nullopt, schedules.value(1)});
    // Configured with a schedule the application has since deleted.
    scene->placements->add({ControlKind::scheduleToggle, std::nullopt,
                            widget::WidgetScheduleEntity{QStringLiteral("gone"), QStringLiteral("Reading"), QStringLiteral("at 09:00"), true}});
    scene->window = std::make_unique<widget::ControlsWindow>(*scene->placements, widget::OpenLink());
    QWidget* view = scene->window.get();
    view->show();
    return {view, snapshots::keep(std::move(scene))};
}

// Add pressed while the disk is full: nothing is placed, and the window says why.
snapshots::Snapshot controlsNotSaved()
{
    share(presetNames.mid(0, 4));
    QFile::remove(widget::ControlPlacements::defaultPath());
    auto scene = std::make_unique<ControlsScene>();
    scene->placements = std::make_unique<widget::ControlPlacements>();
    scene->placements->add({widget::ControlKind::activatePresetButton, QStringLiteral("Night Time"), std::nullopt});
    scene->window = std::make_unique<widget::ControlsWindow>(*scene->placements, widget::OpenLink());
    QWidget* view = scene->window.get();
    view->show();
    // The error is set only around addControl, so the window is built and shown while saves still
    // succeed and only the add fails. It is reset to 0 so that later snapshots save normally.
    platform::DefaultsDomain::setWriteErrorForTesting(ENOSPC);
    scene->window->addControl(widget::ControlKind::scheduleToggle);
    platform::DefaultsDomain::setWriteErrorForTesting(0);
    return {view, snapshots::keep(std::move(scene))};
}

// A control just added: nothing chosen yet, so OK is off. One name is longer than any Lumivo takes.
snapshots::Snapshot configuration()
{
    share({QStringLiteral("Night Time"), QStringLiteral("Coding"), QString(300, QLatin1Char('W')), QStringLiteral("Reading")});
    auto dialog = std::make_unique<widget::ControlConfigurationDialog>(
        widget::ControlPlacement{widget::ControlKind::activatePresetButton, std::nullopt, std::nullopt});
    QWidget* view = dialog.get();
    view->show();
    return {view, snapshots::keep(std::move(dialog))};
}

// The "Toggle Schedule" list with two schedules of one long-named preset, one at a time and one at sunrise.
snapshots::Snapshot toggleScheduleList()
{
    // Writes the defaults directly instead of calling share, because it needs its own preset list
    // and two schedules of the same preset.
    const QString night = QStringLiteral("Night Reading with the Lights Down in the Study");
    auto& suite = platform::DefaultsDomain::appGroup();
    suite.setObject(QStringLiteral("presets_for_widget"), QStringList{night, QStringLiteral("Coding")});
    QJsonArray schedules;
    schedules.append(widget::encodeWidgetSchedule({QStringLiteral("6F1C8E2A-4B7D-4E11-9A3C-2D5E8F0B1A47"), night, QStringLiteral("at 21:30"), true}));
    schedules.append(widget::encodeWidgetSchedule({QStringLiteral("9A3C2D5E-8F0B-4E11-9A3C-6F1C8E2A4B7D"), night, QStringLiteral("at sunrise"), false}));
    schedules.append(widget::encodeWidgetSchedule(
        {QStringLiteral("0B9D3F5E-7A21-4C68-8E4B-1F2A3C4D5E6F"), QStringLiteral("Coding"), QStringLiteral("when Mac wakes up"), true}));
    suite.setObject(QStringLiteral("schedules_for_control_center"), QJsonDocument(schedules).toJson(QJsonDocument::Compact));
    auto dialog = std::make_unique<widget::ControlConfigurationDialog>(
        widget::ControlPlacement{widget::ControlKind::scheduleToggle, std::nullopt, std::nullopt});
    QWidget* view = dialog.get();
    view->show();
    // The option is selected after show, so the selection is made on the dialog as it is
    // displayed.
    dialog->selectOption(1);
    return {view, snapshots::keep(std::move(dialog))};
}

} // namespace

// Plain functions are registered directly. presets needs a lambda to bind its family and name
// list.
LUMIVO_SNAPSHOT("widget-control-configuration", configuration);
LUMIVO_SNAPSHOT("widget-presets-long-name", [] {
    // The list mixes a 300-character name with one that begins with U+202E, the right-to-left
    // override character, so over-long and direction-changing text both appear in one widget.
    return presets(widget::WidgetFamily::systemMedium, {QStringLiteral("Work"), QString(300, QLatin1Char('W')), QStringLiteral("\u202EgnidaeR late"), QStringLiteral("Night")});
});
// The same seventeen names are used for each of the four families, so their layouts of one long
// list can be compared.
LUMIVO_SNAPSHOT("widget-presets-small", [] { return presets(widget::WidgetFamily::systemSmall, presetNames); });
LUMIVO_SNAPSHOT("widget-presets-medium", [] { return presets(widget::WidgetFamily::systemMedium, presetNames); });
LUMIVO_SNAPSHOT("widget-presets-large", [] { return presets(widget::WidgetFamily::systemLarge, presetNames); });
LUMIVO_SNAPSHOT("widget-presets-extra-large", [] { return presets(widget::WidgetFamily::systemExtraLarge, presetNames); });
// An empty list shows the widget with no presets at all.
LUMIVO_SNAPSHOT("widget-presets-empty", [] { return presets(widget::WidgetFamily::systemMedium, {}); });
LUMIVO_SNAPSHOT("widget-controls", controls);
LUMIVO_SNAPSHOT("widget-controls-not-saved", controlsNotSaved);
LUMIVO_SNAPSHOT("widget-toggle-schedule-list", toggleScheduleList);
