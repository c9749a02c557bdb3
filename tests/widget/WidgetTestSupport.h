#pragma once

#include "widget/SharedData.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// Suites written the way the application writes them, and links caught instead of opened.
namespace widget_testing {

// Replaces the suite file with `document` as it is; an empty document removes the file.
void writeSuiteFile(const QByteArray& document);
// A suite whose "presets_for_widget" is the JSON `presets` and whose "schedules_for_control_center"
// is data holding `schedules` (left out when empty).
QByteArray suiteDocument(const QByteArray& presets, const QByteArray& schedules = QByteArray());
// The suite as the application leaves it after storing these presets and schedules.
void writeSuite(const QStringList& names, const QList<widget::WidgetScheduleInfo>& schedules = {});

// Collects the links a view or a control asks to open.
struct CaughtLinks {
    QList<QUrl> links;
    auto opener()
    {
        return [this](const QUrl& link) { links.append(link); };
    }
};

} // namespace widget_testing
