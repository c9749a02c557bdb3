#include "platform/sim/SimMachine.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QUuid>

namespace platform::sim {

namespace {

std::mutex g_currentMutex;
std::shared_ptr<SimMachine> g_current;

// Reads the fields of one description object, remembering the first problem met.
class Reader {
public:
    explicit Reader(QString* error) : m_error(error) {}

    bool failed() const { return m_failed; }
    void fail(const QString& path, const QString& message)
    {
        if (m_failed)
            return;
        m_failed = true;
        if (m_error)
            *m_error = path + QStringLiteral(": ") + message;
    }

    std::optional<uint32_t> number(const QJsonObject& o, const char* key, const QString& path)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        const double d = v.toDouble(-1);
        if (!v.isDouble() || d < 0 || d > double(UINT32_MAX) || d != double(qint64(d))) {
            fail(path + QLatin1Char('.') + QLatin1String(key), QStringLiteral("must be a whole number from 0 to 4294967295"));
            return std::nullopt;
        }
        return uint32_t(d);
    }
    std::optional<int> integer(const QJsonObject& o, const char* key, const QString& path)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        const double d = v.toDouble();
        if (!v.isDouble() || d != double(qint64(d)) || d < INT_MIN || d > INT_MAX) {
            fail(path + QLatin1Char('.') + QLatin1String(key), QStringLiteral("must be a whole number"));
            return std::nullopt;
        }
        return int(d);
    }
    std::optional<bool> boolean(const QJsonObject& o, const char* key, const QString& path)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        if (!v.isBool()) {
            fail(path + QLatin1Char('.') + QLatin1String(key), QStringLiteral("must be true or false"));
            return std::nullopt;
        }
        return v.toBool();
    }
    std::optional<QString> text(const QJsonObject& o, const char* key, const QString& path)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        if (!v.isString()) {
            fail(path + QLatin1Char('.') + QLatin1String(key), QStringLiteral("must be a text"));
            return std::nullopt;
        }
        return v.toString();
    }

private:
    QString* m_error;
    bool m_failed = false;
};

std::optional<SimDisplay> parseDisplay(const QJsonValue& value, const QString& path, Reader& r)
{
    if (!value.isObject()) {
        r.fail(path, QStringLiteral("must be an object"));
        return std::nullopt;
    }
    const QJsonObject o = value.toObject();
    SimDisplay d;
    const auto id = r.number(o, "id", path);
    if (!id) {
        r.fail(path + QStringLiteral(".id"), QStringLiteral("is required"));
        return std::nullopt;
    }
    d.id = *id;
    d.builtIn = r.boolean(o, "builtIn", path).value_or(false);
    d.main = r.boolean(o, "main", path).value_or(false);
    d.online = r.boolean(o, "online", path).value_or(true);
    d.vendor = r.number(o, "vendor", path).value_or(noNumber);
    d.model = r.number(o, "model", path).value_or(noNumber);
    d.serial = r.number(o, "serial", path).value_or(0);
    d.uuid = r.text(o, "uuid", path);
    if (d.uuid && QUuid::fromString(*d.uuid).isNull())
        r.fail(path + QStringLiteral(".uuid"), QStringLiteral("must be a UUID such as 37D8832A-2D66-02CA-B9F7-8F30A301B230"));
    d.gpu = r.text(o, "gpu", path);

    const QJsonValue bounds = o.value(QStringLiteral("bounds"));
    if (bounds.isObject()) {
        const QJsonObject b = bounds.toObject();
        const QString bp = path + QStringLiteral(".bounds");
        d.bounds = QRect(r.integer(b, "x", bp).value_or(0), r.integer(b, "y", bp).value_or(0),
                         r.integer(b, "width", bp).value_or(1920), r.integer(b, "height", bp).value_or(1080));
    } else if (bounds.isUndefined() || bounds.isNull()) {
        d.bounds = QRect(0, 0, 1920, 1080);
    } else {
        r.fail(path + QStringLiteral(".bounds"), QStringLiteral("must be an object with x, y, width and height"));
    }

    // "info": null means the system gives no info dictionary; "productName" is a shorthand for its English name.
    const QJsonValue info = o.value(QStringLiteral("info"));
    if (info.isNull()) {
        d.info.reset();
    } else if (info.isUndefined() || info.isObject()) {
        QVariantMap map = info.toObject().toVariantMap();
        if (const auto name = r.text(o, "productName", path); name && !map.contains(QStringLiteral("DisplayProductName")))
            map.insert(QStringLiteral("DisplayProductName"), QVariantMap{{QStringLiteral("en_US"), *name}});
        d.info = map;
    } else {
        r.fail(path + QStringLiteral(".info"), QStringLiteral("must be an object or null"));
    }
    return d;
}

} // namespace

std::shared_ptr<SimMachine> SimMachine::fromJson(const QByteArray& json, QString* error)
{
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = QStringLiteral("not valid JSON at offset %1: %2").arg(parseError.offset).arg(parseError.errorString());
        return nullptr;
    }
    if (!doc.isObject()) {
        if (error)
            *error = QStringLiteral("the description must be a JSON object");
        return nullptr;
    }
    const QJsonObject root = doc.object();
    Reader r(error);
    auto machine = std::make_shared<SimMachine>();

    if (const auto arch = r.text(root, "architecture", QStringLiteral("machine"))) {
        if (*arch != QLatin1String("arm64") && *arch != QLatin1String("x86_64"))
            r.fail(QStringLiteral("machine.architecture"), QStringLiteral("must be \"arm64\" or \"x86_64\""));
        machine->m_architecture = *arch;
    }
    machine->m_osVersion = r.integer(root, "osVersion", QStringLiteral("machine")).value_or(15);

    const QJsonValue displays = root.value(QStringLiteral("displays"));
    if (!displays.isUndefined() && !displays.isArray())
        r.fail(QStringLiteral("machine.displays"), QStringLiteral("must be an array"));
    QSet<uint32_t> seen;
    const QJsonArray array = displays.toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QString path = QStringLiteral("machine.displays[%1]").arg(i);
        auto d = parseDisplay(array.at(i), path, r);
        if (!d)
            break;
        if (seen.contains(d->id))
            r.fail(path + QStringLiteral(".id"), QStringLiteral("%1 is used by another display").arg(d->id));
        seen.insert(d->id);
        machine->m_displays.push_back(*d);
    }
    if (r.failed())
        return nullptr;
    return machine;
}

std::shared_ptr<SimMachine> SimMachine::embeddedDefault()
{
    auto machine = fromJson(embeddedDefaultMachineJson());
    Q_ASSERT(machine);
    machine->m_source = QStringLiteral("the embedded default machine");
    return machine;
}

std::shared_ptr<SimMachine> SimMachine::loadConfigured(QString* error)
{
    const QString path = qEnvironmentVariable("LUMIVO_MACHINE");
    if (path.isEmpty())
        return embeddedDefault();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return nullptr;
    }
    QString why;
    auto machine = fromJson(file.readAll(), &why);
    if (!machine) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, why);
        return nullptr;
    }
    machine->m_source = path;
    return machine;
}

SimMachine& SimMachine::current()
{
    std::lock_guard lock(g_currentMutex);
    if (!g_current) {
        QString error;
        g_current = loadConfigured(&error);
        if (!g_current) {
            qWarning().noquote() << "[Machine] Cannot use LUMIVO_MACHINE (" + error + "); using the embedded default machine";
            g_current = embeddedDefault();
        }
    }
    return *g_current;
}

void SimMachine::setCurrent(std::shared_ptr<SimMachine> machine)
{
    std::lock_guard lock(g_currentMutex);
    g_current = std::move(machine);
}

QString SimMachine::architecture() const
{
    std::lock_guard lock(m_mutex);
    return m_architecture;
}

int SimMachine::osVersion() const
{
    std::lock_guard lock(m_mutex);
    return m_osVersion;
}

std::vector<SimDisplay> SimMachine::displays() const
{
    std::lock_guard lock(m_mutex);
    return m_displays;
}

std::optional<SimDisplay> SimMachine::display(uint32_t id) const
{
    std::lock_guard lock(m_mutex);
    for (const SimDisplay& d : m_displays)
        if (d.id == id)
            return d;
    return std::nullopt;
}

std::vector<uint32_t> SimMachine::onlineDisplayIDs() const
{
    std::lock_guard lock(m_mutex);
    std::vector<uint32_t> ids;
    for (const SimDisplay& d : m_displays)
        if (d.online)
            ids.push_back(d.id);
    return ids;
}

QString SimMachine::source() const
{
    std::lock_guard lock(m_mutex);
    return m_source.isEmpty() ? QStringLiteral("a machine description") : m_source;
}

} // namespace platform::sim
