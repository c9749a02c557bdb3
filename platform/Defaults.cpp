#include "platform/Defaults.h"

#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/ConsoleLine.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <map>
#include <memory>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

constexpr const char* dataTag = "$data";

// Holds an flock on the domain's lock file, so two processes never interleave a read-modify-write.
class FileLock {
public:
    enum class Wait { yes, no };

    explicit FileLock(const QString& path, Wait wait = Wait::yes)
    {
        // Never through a link, and never waiting on a FIFO someone put there.
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (m_fd >= 0)
            m_held = ::flock(m_fd, wait == Wait::yes ? LOCK_EX : LOCK_EX | LOCK_NB) == 0;
        else
            qWarning().noquote() << consoleLine(u"[Defaults] Cannot open the lock file %1 (%2); another process may write at the same time", path,
                                                qt_error_string(errno));
    }
    ~FileLock()
    {
        if (m_fd >= 0) {
            ::flock(m_fd, LOCK_UN);
            ::close(m_fd);
        }
    }
    bool held() const { return m_held; }

private:
    int m_fd = -1;
    bool m_held = false;
};

// A file rewritten in place by another program reads half-written for a moment: it is read again a
// few times over about 100 ms before it counts as unreadable.
constexpr int settleTries = 5;
constexpr std::chrono::milliseconds settleStep{20};
// A write waits for a file that stays half-written while it is still being written to (changed within
// `writerWait`), for at most `writerWait`, looking again every `writeWaitStep`.
constexpr std::chrono::milliseconds writeWaitStep{50};

std::atomic<bool> g_readOnly{false};
std::atomic<int> g_writeError{0};
thread_local QString t_lastWriteFailure;

bool ensurePrivateDirectory(const QString& dir)
{
    if (!QDir().mkpath(dir))
        return false;
    return ::chmod(QFile::encodeName(dir).constData(), 0700) == 0;
}

} // namespace

struct DefaultsDomain::Loaded {
    enum class State { absent, values, notSettings, failed, tooLarge } state = State::absent;
    QVariantMap values;
    QString why; // for notSettings and failed
    qint64 size = 0; // for tooLarge
};

DefaultsDomain::DefaultsDomain(QString name, QString directory, QObject* parent)
    : QObject(parent), m_name(std::move(name)), m_directory(directory.isEmpty() ? defaultDirectory() : std::move(directory))
{
    if (!g_readOnly) {
        ensurePrivateDirectory(m_directory);
        // What a writer killed before its rename left behind. Every write of the domain holds its lock:
        // while this start holds it, no temporary of the domain is on its way to a rename, whatever its
        // age. Without the lock, only those left alone for a while go.
        const FileLock lock(lockPath(), FileLock::Wait::no);
        removeStaleTemporaries(m_directory, QStringLiteral(".") + m_name + QStringLiteral(".json."),
                               lock.held() ? std::chrono::seconds(0) : std::chrono::minutes(1));
    }
    m_watchFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_watchFd >= 0) {
        m_notifier = new QSocketNotifier(m_watchFd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &DefaultsDomain::onWatchNotice);
    }
    {
        std::lock_guard lock(m_mutex);
        // Watching starts before the first read, so nothing written after that read goes unnoticed.
        startWatching();
        refreshLocked(false); // the unknown stamp differs from any real one, so this reads the file
    }
    if (auto* app = QCoreApplication::instance(); app && !parent && QThread::currentThread() != app->thread())
        moveToThread(app->thread());
}

DefaultsDomain::~DefaultsDomain()
{
    delete m_notifier;
    if (m_watchFd >= 0)
        ::close(m_watchFd);
}

DefaultsDomain& DefaultsDomain::named(const QString& name)
{
    static std::mutex mutex;
    // Shared domains live for the whole process.
    static auto* domains = new std::map<QString, DefaultsDomain*>();
    std::lock_guard lock(mutex);
    auto it = domains->find(name);
    if (it == domains->end())
        it = domains->emplace(name, new DefaultsDomain(name)).first;
    return *it->second;
}

void DefaultsDomain::setReadOnlyProcess(bool readOnly)
{
    g_readOnly = readOnly;
}

bool DefaultsDomain::isReadOnlyProcess()
{
    return g_readOnly;
}

QString DefaultsDomain::lastWriteFailure()
{
    return t_lastWriteFailure;
}

void DefaultsDomain::setWriteErrorForTesting(int error)
{
    g_writeError = error;
}

// An errno as the end of "could not be saved: ...".
QString DefaultsDomain::failureText(int error)
{
    QString text = qt_error_string(error);
    if (!text.isEmpty())
        text[0] = text[0].toLower();
    return text;
}

bool DefaultsDomain::writeFile(const QString& path, const QByteArray& bytes)
{
    t_lastWriteFailure.clear();
    const int injected = g_writeError.load();
    if (injected == 0 && writeFileAtomically(path, bytes))
        return true;
    t_lastWriteFailure = failureText(injected != 0 ? injected : errno);
    qWarning().noquote() << consoleLine(u"[Defaults] Cannot write %1 (%2)", path, t_lastWriteFailure);
    return false;
}

QString DefaultsDomain::defaultDirectory()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/lumivo");
}

QString DefaultsDomain::filePath() const
{
    return m_directory + QLatin1Char('/') + m_name + QStringLiteral(".json");
}

QString DefaultsDomain::lockPath() const
{
    return m_directory + QStringLiteral("/.") + m_name + QStringLiteral(".lock");
}

QVariant DefaultsDomain::object(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    catchUpLocked();
    auto it = m_values.constFind(key);
    if (it != m_values.constEnd())
        return *it;
    return m_registered.value(key);
}

QVariant DefaultsDomain::storedObject(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    catchUpLocked();
    return m_values.value(key);
}

bool DefaultsDomain::setObject(const QString& key, const QVariant& value)
{
    return update([&](QVariantMap& values) {
        if (value.isValid()) {
            values.insert(key, value);
            return true;
        }
        return values.remove(key) > 0;
    });
}

bool DefaultsDomain::update(const std::function<bool(QVariantMap& values)>& change)
{
    t_lastWriteFailure.clear();
    if (g_readOnly) {
        qWarning().noquote() << consoleLine(u"[Defaults] Not writing %1 from a program that only reads it", filePath());
        t_lastWriteFailure = QStringLiteral("this program only reads the settings");
        return false;
    }
    bool ok = false;
    {
        std::lock_guard lock(m_mutex);
        // Another process's write cannot come between our read and our write.
        FileLock fileLock(lockPath());
        // A write never rests on a read that failed: the file is read again first.
        refreshLocked(true, m_unreadable || m_cannotRead);
        waitForWriterLocked();
        if (m_cannotRead) {
            qWarning().noquote() << consoleLine(u"[Defaults] Not writing %1 while it cannot be read", filePath());
            t_lastWriteFailure = QStringLiteral("the settings cannot be read (%1)").arg(m_readFailure);
            return false;
        }
        QVariantMap values = m_values;
        if (!change(values))
            return true;
        // Stored values take the form the file gives them, whatever form they were handed in.
        for (auto it = values.begin(); it != values.end(); ++it)
            *it = fromJson(toJson(*it));
        // Nothing changes: the file stays as it is (one that is not settings is still kept aside).
        if (values == m_values && !m_unreadable)
            return true;
        ok = writeLocked(values);
    }
    if (ok)
        Q_EMIT changed();
    return ok;
}

void DefaultsDomain::registerDefaults(const QVariantMap& values)
{
    std::lock_guard lock(m_mutex);
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        m_registered.insert(it.key(), fromJson(toJson(it.value())));
}

bool DefaultsDomain::isRegistered(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    return m_registered.contains(key);
}

void DefaultsDomain::resetForTesting()
{
    std::lock_guard lock(m_mutex);
    m_registered.clear();
    QFile::remove(filePath());
    m_values.clear();
    m_unreadable = false;
    m_tooLarge = false;
    m_cannotRead = false;
    m_stamp = currentStamp();
}

namespace {

qint64 nanoseconds(const timespec& t)
{
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

} // namespace

DefaultsDomain::Stamp DefaultsDomain::currentStamp() const
{
    struct stat st {};
    if (::lstat(QFile::encodeName(filePath()).constData(), &st) != 0) {
        // Only ENOENT means there is no file; anything else means it cannot be read just now.
        if (errno == ENOENT)
            return {FileKind::absent};
        return {FileKind::failed, errno};
    }
    return {S_ISREG(st.st_mode) ? FileKind::regular : FileKind::other, 0, st.st_dev, st.st_ino,
            nanoseconds(st.st_mtim), nanoseconds(st.st_ctim), qint64(st.st_size)};
}

DefaultsDomain::Loaded DefaultsDomain::loadOnce(Stamp& stamp) const
{
    using State = Loaded::State;
    switch (stamp.kind) {
    case FileKind::unknown:
    case FileKind::absent:
        return {State::absent, {}, {}};
    case FileKind::failed:
        return {State::failed, {}, qt_error_string(stamp.error)};
    case FileKind::other:
        return {State::notSettings, {}, QStringLiteral("it is not a plain file")};
    case FileKind::regular:
        break;
    }
    // Not through a link, never blocking on a FIFO that took the file's place since the lstat, and no
    // further than a real settings file could be.
    using Outcome = PlainFile::Outcome;
    struct stat st {};
    st.st_mode = 0;
    const PlainFile file = readPlainFile(filePath(), g_readOnly ? readOnlyMaxBytes : maxFileBytes, &st);
    if (st.st_mode != 0) {
        // The stamp of what is read, taken before reading: a change made during the read shows at the next one.
        stamp = {S_ISREG(st.st_mode) ? FileKind::regular : FileKind::other, 0, st.st_dev, st.st_ino,
                 nanoseconds(st.st_mtim), nanoseconds(st.st_ctim), qint64(st.st_size)};
    } else {
        stamp = currentStamp();
    }
    switch (file.outcome) {
    case Outcome::absent:
        return {State::absent, {}, {}};
    case Outcome::notPlain:
        return {State::notSettings, {}, QStringLiteral("it is not a plain file")};
    case Outcome::failed:
        return {State::failed, {}, qt_error_string(file.error)};
    case Outcome::tooLarge:
        return {State::tooLarge, {}, {}, file.size};
    case Outcome::read:
        break;
    }
    const QByteArray& bytes = file.bytes;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (!doc.isObject())
        return {State::notSettings, {}, QStringLiteral("it is not a JSON object")};
    return {State::values, fromJson(doc.object()).toMap(), {}};
}

void DefaultsDomain::refreshLocked(bool announce, bool force) const
{
    using State = Loaded::State;
    Stamp stamp = currentStamp();
    if (!force && stamp == m_stamp)
        return;
    Loaded loaded = loadOnce(stamp);
    for (int attempt = 1; loaded.state == State::notSettings && stamp.kind == FileKind::regular && attempt < settleTries; ++attempt) {
        // Perhaps another program is rewriting the file in place; give it a moment to finish.
        Clock::shared().sleep(settleStep);
        stamp = currentStamp();
        loaded = loadOnce(stamp);
    }
    acceptLocked(loaded, stamp, announce);
}

void DefaultsDomain::acceptLocked(const Loaded& loaded, const Stamp& stamp, bool announce) const
{
    using State = Loaded::State;
    const QVariantMap before = m_values;
    const bool couldRead = !m_cannotRead;
    const bool wasUnreadable = m_unreadable;
    m_stamp = stamp;
    m_cannotRead = loaded.state == State::failed;
    m_unreadable = loaded.state == State::notSettings || loaded.state == State::tooLarge;
    m_tooLarge = loaded.state == State::tooLarge;
    switch (loaded.state) {
    case State::failed:
        m_readFailure = loaded.why;
        // What was read before stays; a write now could only rest on a guess.
        if (couldRead)
            qWarning().noquote() << consoleLine(u"[Defaults] Cannot read %1 (%2); nothing is written to it until it can be read again", filePath(),
                                                loaded.why);
        return;
    case State::notSettings:
        if (stamp.kind == FileKind::regular) {
            // Most likely another program is still writing it: what was read before stays, and the file
            // is read again when it changes.
            if (!wasUnreadable)
                qWarning().noquote() << consoleLine(u"[Defaults] Cannot read %1 as settings (%2); it is read again when it changes", filePath(),
                                                    loaded.why);
            return;
        }
        qWarning().noquote() << consoleLine(u"[Defaults] Cannot read %1 as settings (%2); it will be kept aside at the next write", filePath(),
                                            loaded.why);
        m_values.clear();
        break;
    case State::tooLarge:
        // Like a file that is not settings: what was read before stays, and the next write keeps it aside.
        if (!(m_warnedTooLarge == stamp))
            qWarning().noquote() << (g_readOnly ? consoleLine(u"[Defaults] %1 holds %2 bytes, more than settings can; it is not read", filePath(), loaded.size)
                                                : consoleLine(u"[Defaults] %1 holds %2 bytes, more than settings can; it is not read and will be kept "
                                                              u"aside at the next write",
                                                              filePath(), loaded.size));
        m_warnedTooLarge = stamp;
        return;
    case State::absent:
        m_values.clear();
        break;
    case State::values:
        m_values = loaded.values;
        break;
    }
    // Another writer changed the file: whoever notices first (a read or the watcher) announces it.
    if (announce && before != m_values) {
        auto* self = const_cast<DefaultsDomain*>(this);
        QMetaObject::invokeMethod(self, [self] { Q_EMIT self->changed(); }, Qt::QueuedConnection);
    }
}

namespace {

// Whether the file was changed within `writerWait` of now (real time, as the file's times are).
bool changedLately(qint64 mtimeNs, qint64 ctimeNs)
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const qint64 nowNs = qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    return nowNs - std::max(mtimeNs, ctimeNs) < std::chrono::nanoseconds(DefaultsDomain::writerWait).count();
}

} // namespace

void DefaultsDomain::waitForWriterLocked() const
{
    // Another program is being waited for: that takes real time, whatever clock this process runs on.
    const auto deadline = std::chrono::steady_clock::now() + writerWait;
    while (m_unreadable && !m_tooLarge && m_stamp.kind == FileKind::regular && std::chrono::steady_clock::now() < deadline) {
        // A file nobody has written to for as long will not mend itself.
        if (!changedLately(m_stamp.mtimeNs, m_stamp.ctimeNs))
            return;
        std::this_thread::sleep_for(writeWaitStep);
        Stamp stamp = currentStamp();
        const Loaded loaded = loadOnce(stamp);
        acceptLocked(loaded, stamp, true);
    }
}

bool DefaultsDomain::writeLocked(const QVariantMap& values)
{
    if (!ensurePrivateDirectory(m_directory)) {
        t_lastWriteFailure = failureText(errno);
        qWarning().noquote() << consoleLine(u"[Defaults] Cannot make the folder %1 (%2)", m_directory, t_lastWriteFailure);
        return false;
    }
    const QString path = filePath();
    if (m_unreadable) {
        // Never write over a file we could not read: keep it beside the new one, under a new name.
        const QString stem = path + QStringLiteral(".unreadable-") + QString::number(QDateTime::currentSecsSinceEpoch());
        QString aside = stem;
        for (int n = 1; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
            aside = stem + QLatin1Char('-') + QString::number(n);
        // The entry itself is renamed, whatever it is: never opened, never followed.
        if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0) {
            t_lastWriteFailure = failureText(errno);
            qWarning().noquote() << consoleLine(u"[Defaults] Cannot keep the unreadable %1 aside; it is left as it is", path);
            return false;
        }
        qWarning().noquote() << consoleLine(u"[Defaults] Kept the unreadable %1 as %2", path, aside);
        m_unreadable = false;
        m_tooLarge = false;
    }

    const QByteArray bytes = QJsonDocument(toJson(values).toObject()).toJson(QJsonDocument::Indented);
    if (!writeFile(path, bytes))
        return false;
    m_values = values;
    m_stamp = currentStamp();
    return true;
}

void DefaultsDomain::startWatching() const
{
    if (m_watchFd < 0 || m_watch >= 0)
        return;
    // Notices of the folder cover the files in it: renamed into place, written in place, removed,
    // and permission changes of the folder and of the file.
    m_watch = ::inotify_add_watch(m_watchFd, QFile::encodeName(m_directory).constData(),
                                  IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM
                                      | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
}

bool DefaultsDomain::mayHaveChangedLocked() const
{
    if (m_watch < 0) {
        startWatching();
        return true;
    }
    const QByteArray ownName = QFile::encodeName(m_name + QStringLiteral(".json"));
    bool changed = false;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = ::read(m_watchFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                // The folder itself went away: watch it again once it is back.
                if (event->mask & IN_IGNORED && event->wd == m_watch)
                    m_watch = -1;
                changed = true;
            } else if (event->mask & IN_Q_OVERFLOW || event->len == 0 || ownName == event->name) {
                changed = true;
            }
        }
    }
    if (m_watch < 0)
        startWatching();
    return changed;
}

void DefaultsDomain::catchUpLocked() const
{
    // While the file cannot be read, or is no settings, every read looks again.
    if (mayHaveChangedLocked() || m_cannotRead || m_unreadable)
        refreshLocked();
}

void DefaultsDomain::onWatchNotice()
{
    std::lock_guard lock(m_mutex);
    catchUpLocked();
}

QJsonValue DefaultsDomain::toJson(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value.toLongLong();
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        return qint64(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QByteArray:
        return QJsonObject{{QLatin1String(dataTag), QString::fromLatin1(value.toByteArray().toBase64())}};
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant& item : value.toList())
            array.append(toJson(item));
        return array;
    }
    case QMetaType::QVariantMap: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            object.insert(it.key(), toJson(it.value()));
        return object;
    }
    case QMetaType::QJsonValue:
        return value.toJsonValue();
    case QMetaType::QJsonObject:
        return value.toJsonObject();
    case QMetaType::QJsonArray:
        return value.toJsonArray();
    default:
        if (!value.isValid() || value.isNull())
            return QJsonValue::Null;
        return QJsonValue::fromVariant(value);
    }
}

QVariant DefaultsDomain::fromJson(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double: {
        // Qt keeps whole numbers apart: toVariant gives qlonglong for them.
        const QVariant v = value.toVariant();
        return v.typeId() == QMetaType::LongLong ? v : QVariant(value.toDouble());
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        QVariantList list;
        for (const QJsonValue& item : value.toArray())
            list.append(fromJson(item));
        return list;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        if (object.size() == 1 && object.value(QLatin1String(dataTag)).isString()) {
            // Only text that our writer would give back unchanged is data: anything else stays the object it
            // is, so that writing the file again keeps it as it stands.
            const QString text = object.value(QLatin1String(dataTag)).toString();
            const QByteArray latin = text.toLatin1();
            const auto decoded = QByteArray::fromBase64Encoding(latin, QByteArray::AbortOnBase64DecodingErrors);
            if (decoded && QString::fromLatin1(decoded.decoded.toBase64()) == text)
                return decoded.decoded;
        }
        QVariantMap map;
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            map.insert(it.key(), fromJson(it.value()));
        return map;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QVariant();
    }
    return QVariant();
}

} // namespace platform

#include "moc_Defaults.cpp"
