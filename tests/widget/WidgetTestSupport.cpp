/*
 * Builds suite documents by hand and writes them with the same atomic file write, without syncing,
 * so tests can place both well-formed and malformed suites. suiteDocument only joins text, and
 * writeSuite feeds it compact JSON made from real names and encoded schedules.
 */
#include "WidgetTestSupport.h"

#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace widget_testing {

void writeSuiteFile(const QByteArray& document)
{
    const QString path = widget::sharedSuitePath();
    // An empty document means no suite, so the file is removed and no folder is made.
    if (document.isEmpty()) {
        QFile::remove(path);
        return;
    }
    // A failed ASSERT here returns from this helper and marks the calling test failed; the test
    // body itself goes on.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    ASSERT_TRUE(platform::writeFileAtomically(path, document, platform::Sync::no));
}

QByteArray suiteDocument(const QByteArray& presets, const QByteArray& schedules)
{
    // Joined as text, never parsed, so malformed presets reach the file exactly as given.
    QByteArray document = "{\"presets_for_widget\": " + presets;
    if (!schedules.isEmpty())
        document += ", \"schedules_for_control_center\": {\"$data\": \"" + schedules.toBase64() + "\"}";
    return document + "}";
}

void writeSuite(const QStringList& names, const QList<widget::WidgetScheduleInfo>& schedules)
{
    QJsonArray records;
    for (const widget::WidgetScheduleInfo& s : schedules)
        records.append(widget::encodeWidgetSchedule(s));
    // An empty schedule list still encodes as "[]", which is not empty, so a suite from writeSuite
    // always carries the schedules key.
    writeSuiteFile(suiteDocument(QJsonDocument(QJsonArray::fromStringList(names)).toJson(QJsonDocument::Compact),
                                 QJsonDocument(records).toJson(QJsonDocument::Compact)));
}

} // namespace widget_testing
