#include "widget/ControlPlacements.h"

#include "platform/AtomicFile.h"
#include "platform/Console.h"
#include "platform/ConsoleLine.h"
#include "platform/Defaults.h"
#include "widget/SharedData.h"
#include "widget/WidgetText.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace widget {
namespace {

const QString placementsKey = QStringLiteral("placements");
const QString kindKey = QStringLiteral("kind");
const QString configurationKey = QStringLiteral("configuration");
const QString presetNameKey = QStringLiteral("presetName");
const QString scheduleKey = QStringLiteral("schedule");

void warn(const QString& line)
{
    // Handed to the console's writer: a terminal that stops reading never holds up the widget.
    platform::ConsoleOutput::standardError().write(QByteArrayLiteral("lumivo-widget: ") + line.toUtf8());
}

std::optional<ControlPlacement> decode(const QJsonValue& value)
{
    const QJsonObject o = value.toObject();
    const std::optional<ControlKind> kind = controlKindNamed(o.value(kindKey).toString());
    if (!kind)
        return std::nullopt;
    ControlPlacement placement{*kind, std::nullopt, std::nullopt};
    if (!o.contains(configurationKey))
        return placement;
    const QJsonObject configuration = o.value(configurationKey).toObject();
    if (*kind == ControlKind::activatePresetButton) {
        if (!configuration.value(presetNameKey).isString())
            return std::nullopt;
        placement.presetName = configuration.value(presetNameKey).toString();
    } else {
        const std::optional<WidgetScheduleInfo> schedule = decodeWidgetSchedule(configuration.value(scheduleKey));
        if (!schedule)
            return std::nullopt;
        placement.schedule = WidgetScheduleEntity::from(*schedule);
    }
    return placement;
}

QJsonObject encode(const ControlPlacement& placement)
{
    QJsonObject o{{kindKey, controlKindName(placement.kind)}};
    if (placement.presetName)
        o.insert(configurationKey, QJsonObject{{presetNameKey, *placement.presetName}});
    if (placement.schedule)
        o.insert(configurationKey, QJsonObject{{scheduleKey, encodeWidgetSchedule(placement.schedule->info())}});
    return o;
}

// Holds an flock on the placements' lock file while a change is made. Another widget program holding
// it is waited for `ControlPlacements::lockWait` at most: the window must not hang on it.
class PlacementsLock {
public:
    explicit PlacementsLock(const QString& path)
    {
        // Never through a link, and never waiting on a FIFO someone put there.
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (m_fd < 0) {
            warn(platform::consoleLine(u"Cannot open the lock file %1; another widget program may change the placed controls at the same time", path));
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + ControlPlacements::lockWait;
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
                m_held = false;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~PlacementsLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    PlacementsLock(const PlacementsLock&) = delete;
    PlacementsLock& operator=(const PlacementsLock&) = delete;

    // False when another program kept it for longer than we wait.
    bool held() const { return m_held; }

private:
    int m_fd = -1;
    bool m_held = true;
};

// The settings folder as it is; made (private) only when it is missing.
bool ensureFolder(const QString& directory)
{
    if (QFileInfo(directory).isDir())
        return true;
    return QDir().mkpath(directory) && ::chmod(QFile::encodeName(directory).constData(), 0700) == 0;
}

// Where `known` (as this program last saw it, at `index`) is in `now`: the same place when it is still
// there, else the first equal record; -1 when it is gone.
qsizetype find(const QList<ControlPlacement>& now, const ControlPlacement& known, qsizetype index)
{
    if (index >= 0 && index < now.size() && now[index] == known)
        return index;
    return now.indexOf(known);
}

} // namespace

ControlPlacements::ControlPlacements(QString path, QObject* parent) : QObject(parent), m_path(std::move(path))
{
    m_placements = read(true).placements;
}

QString ControlPlacements::defaultPath()
{
    return platform::DefaultsDomain::defaultDirectory() + QStringLiteral("/widget-host.json");
}

ControlPlacements::Contents ControlPlacements::read(bool report) const
{
    using Outcome = platform::PlainFile::Outcome;
    Contents contents;
    const platform::PlainFile file = platform::readPlainFile(m_path, maxSuiteBytes);
    if (file.outcome == Outcome::absent)
        return contents;
    QJsonDocument document;
    if (file.outcome == Outcome::read)
        document = QJsonDocument::fromJson(file.bytes);
    if (!document.isObject() || !document.object().value(placementsKey).isArray()) {
        if (report)
            warn(platform::consoleLine(u"Cannot read the placed controls in %1; it will be kept aside at the next change", m_path));
        contents.unreadableFile = true;
        return contents;
    }
    for (const QJsonValue& record : document.object().value(placementsKey).toArray()) {
        if (const std::optional<ControlPlacement> placement = decode(record)) {
            contents.placements.append(*placement);
        } else {
            if (report)
                warn(QStringLiteral("Kept a placed control that cannot be read as it is"));
            contents.unreadableRecords.append(record);
        }
    }
    return contents;
}

bool ControlPlacements::write(Contents& contents, QString& why) const
{
    if (contents.unreadableFile) {
        const QString aside = m_path + QStringLiteral(".unreadable-") + QString::number(QDateTime::currentSecsSinceEpoch());
        const bool taken = QFileInfo::exists(aside);
        if (taken || ::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(aside).constData()) != 0) {
            why = platform::DefaultsDomain::failureText(taken ? EEXIST : errno);
            warn(platform::consoleLine(u"Cannot keep the unreadable %1 aside (%2); the placed controls are not saved", m_path, why));
            return false;
        }
        warn(platform::consoleLine(u"Kept the unreadable %1 as %2", m_path, aside));
        contents.unreadableFile = false;
    }
    QJsonArray records;
    for (const ControlPlacement& placement : contents.placements)
        records.append(encode(placement));
    for (const QJsonValue& record : contents.unreadableRecords)
        records.append(record);
    // Written as the settings are, so a full disk is told the same way (and tests can stand one in).
    if (!platform::DefaultsDomain::writeFile(m_path, QJsonDocument(QJsonObject{{placementsKey, records}}).toJson(QJsonDocument::Indented))) {
        why = platform::DefaultsDomain::lastWriteFailure(); // and said on the console there
        return false;
    }
    return true;
}

bool ControlPlacements::modify(const std::function<void(QList<ControlPlacement>&)>& change)
{
    const QString directory = QFileInfo(m_path).absolutePath();
    bool saved = false;
    QString why;
    m_lastFailure.clear();
    errno = 0;
    if (!ensureFolder(directory)) {
        if (errno != 0)
            why = platform::DefaultsDomain::failureText(errno);
        warn(platform::consoleLine(u"Cannot make the folder %1 (%2)", directory, why));
    } else {
        // What another widget program saved since this one last read is kept: the change is made to
        // the file as it is now, and no one else changes it meanwhile.
        const PlacementsLock lock(directory + QStringLiteral("/.") + QFileInfo(m_path).fileName() + QStringLiteral(".lock"));
        if (!lock.held()) {
            // Made without the lock it could undo the other program's change: it is not made at all.
            warn(QStringLiteral("Another widget program kept the placed controls locked; the change was not made"));
            m_lastFailure = widgetText("Another widget program is changing the placed controls, so your change was not made. Try it again.");
            return false;
        }
        Contents now = read(false);
        const QList<ControlPlacement> stored = now.placements;
        change(now.placements);
        saved = write(now, why);
        // What could not be saved is not shown as placed either: it would be gone at the next read.
        m_placements = saved ? now.placements : stored;
    }
    if (!saved)
        m_lastFailure = why.isEmpty() ? widgetText("Your change could not be saved.") : widgetText("Your change could not be saved: %1.").arg(why);
    Q_EMIT changed();
    return saved;
}

void ControlPlacements::refresh()
{
    const QList<ControlPlacement> now = read(false).placements;
    if (now == m_placements)
        return;
    m_placements = now;
    Q_EMIT changed();
}

bool ControlPlacements::add(const ControlPlacement& placement)
{
    return modify([&](QList<ControlPlacement>& now) { now.append(placement); });
}

bool ControlPlacements::replace(int index, const ControlPlacement& placement)
{
    if (index < 0 || index >= m_placements.size())
        return false;
    const ControlPlacement known = m_placements[index];
    return modify([&](QList<ControlPlacement>& now) {
        const qsizetype at = find(now, known, index);
        if (at >= 0)
            now[at] = placement;
        else
            now.append(placement); // removed elsewhere meanwhile: the configuration just made is kept
    });
}

bool ControlPlacements::remove(int index)
{
    if (index < 0 || index >= m_placements.size())
        return false;
    const ControlPlacement known = m_placements[index];
    return modify([&](QList<ControlPlacement>& now) {
        if (const qsizetype at = find(now, known, index); at >= 0)
            now.removeAt(at);
    });
}

} // namespace widget

#include "moc_ControlPlacements.cpp"
