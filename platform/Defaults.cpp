#include "platform/Defaults.h"

#include "platform/AtomicFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr const char* dataTag = "$data";

// Holds an flock on the domain's lock file, so two processes never interleave a read-modify-write.
class FileLock {
public:
    explicit FileLock(const QString& path)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_EX);
    }
    ~FileLock()
    {
        if (m_fd >= 0) {
            ::flock(m_fd, LOCK_UN);
            ::close(m_fd);
        }
    }

private:
    int m_fd = -1;
};

bool ensurePrivateDirectory(const QString& dir)
{
    if (!QDir().mkpath(dir))
        return false;
    return ::chmod(QFile::encodeName(dir).constData(), 0700) == 0;
}

} // namespace

DefaultsDomain::DefaultsDomain(QString name, QString directory, QObject* parent)
    : QObject(parent), m_name(std::move(name)), m_directory(directory.isEmpty() ? defaultDirectory() : std::move(directory))
{
    ensurePrivateDirectory(m_directory);
    // What a writer killed before its rename left behind.
    removeStaleTemporaries(m_directory, QStringLiteral(".") + m_name + QStringLiteral(".json."));
    m_watcher = new QFileSystemWatcher(this);
    m_watcher->addPath(m_directory);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &DefaultsDomain::onDirectoryChanged);
    if (auto* app = QCoreApplication::instance(); app && !parent && QThread::currentThread() != app->thread())
        moveToThread(app->thread());
    std::lock_guard lock(m_mutex);
    m_stamp.inode = ino_t(-1); // differs from any real file, so the first read loads it
    refreshLocked(false);
}

DefaultsDomain::~DefaultsDomain() = default;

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

QVariant DefaultsDomain::object(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    refreshLocked();
    auto it = m_values.constFind(key);
    if (it != m_values.constEnd())
        return *it;
    return m_registered.value(key);
}

QVariant DefaultsDomain::storedObject(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    refreshLocked();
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
    bool ok = false;
    {
        std::lock_guard lock(m_mutex);
        // Another process's write cannot come between our read and our write.
        FileLock fileLock(m_directory + QStringLiteral("/.") + m_name + QStringLiteral(".lock"));
        refreshLocked();
        QVariantMap values = m_values;
        if (!change(values))
            return true;
        // Stored values take the form the file gives them, whatever form they were handed in.
        for (auto it = values.begin(); it != values.end(); ++it)
            *it = fromJson(toJson(*it));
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
    m_stamp = currentStamp();
}

DefaultsDomain::Stamp DefaultsDomain::currentStamp() const
{
    struct stat st {};
    if (::stat(QFile::encodeName(filePath()).constData(), &st) != 0)
        return {};
    return {true, st.st_ino, qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, qint64(st.st_size)};
}

void DefaultsDomain::refreshLocked(bool announce) const
{
    const Stamp stamp = currentStamp();
    if (stamp == m_stamp)
        return;
    const QVariantMap before = m_values;
    m_stamp = stamp;
    m_values.clear();
    m_unreadable = false;
    if (stamp.exists) {
        QFile file(filePath());
        QJsonParseError error{};
        const QJsonDocument doc = file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll(), &error)
                                                                 : QJsonDocument();
        if (doc.isObject()) {
            m_values = fromJson(doc.object()).toMap();
        } else {
            qWarning().noquote() << "[Defaults] Cannot read" << filePath() << "as a JSON object; it will be set aside at the next write";
            m_unreadable = true;
        }
    }
    // Another writer changed the file: whoever notices first (a read or the watcher) announces it.
    if (announce && before != m_values) {
        auto* self = const_cast<DefaultsDomain*>(this);
        QMetaObject::invokeMethod(self, [self] { Q_EMIT self->changed(); }, Qt::QueuedConnection);
    }
}

bool DefaultsDomain::writeLocked(const QVariantMap& values)
{
    if (!ensurePrivateDirectory(m_directory))
        return false;
    const QString path = filePath();
    if (m_unreadable) {
        // Never write over a file we could not read: keep it beside the new one, under a new name.
        const QString stem = path + QStringLiteral(".unreadable-") + QString::number(QDateTime::currentSecsSinceEpoch());
        QString aside = stem;
        for (int n = 1; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
            aside = stem + QLatin1Char('-') + QString::number(n);
        if (!QFile::rename(path, aside)) {
            qWarning().noquote() << "[Defaults] Cannot keep the unreadable" << path << "aside; it is left as it is";
            return false;
        }
        qWarning().noquote() << "[Defaults] Kept the unreadable" << path << "as" << aside;
        m_unreadable = false;
    }

    const QByteArray bytes = QJsonDocument(toJson(values).toObject()).toJson(QJsonDocument::Indented);
    if (!writeFileAtomically(path, bytes)) {
        qWarning().noquote() << "[Defaults] Cannot write" << path;
        return false;
    }
    m_values = values;
    m_stamp = currentStamp();
    return true;
}

void DefaultsDomain::onDirectoryChanged()
{
    std::lock_guard lock(m_mutex);
    refreshLocked();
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
        if (object.size() == 1 && object.value(QLatin1String(dataTag)).isString())
            return QByteArray::fromBase64(object.value(QLatin1String(dataTag)).toString().toLatin1());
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
