#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class QFileSystemWatcher;
class QTimer;

// What the application shares with the widget: the app-group suite's preset names and schedule summary.
// The widget only reads it; every read opens the suite anew, so it sees the application's latest write.
namespace widget {

// One schedule as the application summarises it for the controls.
struct WidgetScheduleInfo {
    QString id;
    QString presetName;
    QString trigger;   // already a sentence fragment ("at sunrise"): shown as it is
    bool isEnabled = false;
    bool operator==(const WidgetScheduleInfo&) const = default;
};

// A schedule record as the application writes it: all four keys, each of its JSON type; other keys
// are ignored. None when the value is no such record.
std::optional<WidgetScheduleInfo> decodeWidgetSchedule(const QJsonValue& value);
QJsonObject encodeWidgetSchedule(const WidgetScheduleInfo& schedule);

// A suite larger than this reads as none: far above any real list.
constexpr qint64 maxSuiteBytes = 4 * 1024 * 1024;
// Names and texts from the suite are shown at most this long (longer than any name Lumivo takes);
// a longer one is cut and ends in "…". Links still carry the whole name.
constexpr qsizetype maxShownNameLength = 256;
QString shownText(const QString& text);
// A name from the suite as shown among other text: cut as shownText does, its bidirectional text isolated.
QString shownName(const QString& name);

// The suite's file: $XDG_CONFIG_HOME/lumivo/T7QKW3ZP2X.group.com.orvel.Lumivo.json.
QString sharedSuitePath();

// The stored preset names in stored order; empty when the suite, the key or any name cannot be read.
QStringList loadSharedPresetNames();
// The stored schedules in stored order; empty when the suite or the key is missing, or any record
// cannot be decoded.
QList<WidgetScheduleInfo> loadSharedSchedules();

// Reports that the suite may have changed: the application rewrote it (by renaming a new file into
// place) or it came or went.
class SuiteWatcher : public QObject {
    Q_OBJECT
public:
    explicit SuiteWatcher(QObject* parent = nullptr);

Q_SIGNALS:
    void changed();

private:
    void rewatch();

    QFileSystemWatcher* m_watcher;
    QTimer* m_settle;
};

} // namespace widget
