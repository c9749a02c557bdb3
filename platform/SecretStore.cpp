#include "platform/SecretStore.h"

#include "platform/Console.h"
#include "platform/Defaults.h"
#include "platform/SharedInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

#include <libsecret/secret.h>

namespace platform {

namespace {

const QString secretServiceName = QStringLiteral("org.freedesktop.secrets");

const SecretSchema* schema()
{
    static const SecretSchema s = {
        "com.orvel.Lumivo.Secret",
        SECRET_SCHEMA_NONE,
        {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SecretSchemaAttributeType(0)}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &s;
}

// Reports a failure without its secret: only the account and the backend's message.
void reportError(const char* what, const QString& account, GError* error)
{
    printLine(QStringLiteral("[SecretStore] %1 failed for %2: %3")
                  .arg(QLatin1String(what), account,
                       error ? QString::fromUtf8(error->message) : QStringLiteral("unknown error")));
    if (error)
        g_error_free(error);
}

} // namespace

SecretStore::SecretStore(Backend backend, QString directory) : m_backend(backend), m_directory(std::move(directory)) {}

SecretStore::~SecretStore() = default;

SecretStore& SecretStore::shared()
{
    return SharedInstance<SecretStore>::get();
}

void SecretStore::setSharedForTesting(SecretStore* store)
{
    SharedInstance<SecretStore>::setStandIn(store);
}

DefaultsDomain& SecretStore::file()
{
    if (!m_file)
        m_file = std::make_unique<DefaultsDomain>(QString::fromLatin1(fileDomainName), m_directory);
    return *m_file;
}

bool SecretStore::secretServiceAnswers() const
{
    if (m_backend == Backend::fileOnly)
        return false;
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    if (bus.interface()->isServiceRegistered(secretServiceName))
        return true;
    const QDBusReply<QStringList> activatable = bus.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames")));
    return activatable.isValid() && activatable.value().contains(secretServiceName);
}

bool SecretStore::store(const QString& account, const QString& secret)
{
    if (secretServiceAnswers()) {
        GError* error = nullptr;
        const QByteArray acc = account.toUtf8();
        const QByteArray label = QStringLiteral("Lumivo: %1").arg(account).toUtf8();
        const QByteArray value = secret.toUtf8();
        if (secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(), value.constData(),
                                       nullptr, &error, "account", acc.constData(), nullptr)) {
            // The file keeps no second copy once the service holds it.
            if (file().hasStoredObject(account))
                file().removeObject(account);
            return true;
        }
        reportError("Storing", account, error);
    }
    return file().setObject(account, secret);
}

std::optional<QString> SecretStore::lookup(const QString& account)
{
    if (secretServiceAnswers()) {
        GError* error = nullptr;
        const QByteArray acc = account.toUtf8();
        gchar* found = secret_password_lookup_sync(schema(), nullptr, &error, "account", acc.constData(), nullptr);
        if (found) {
            const QString value = QString::fromUtf8(found);
            secret_password_free(found);
            return value;
        }
        if (error)
            reportError("Reading", account, error);
    }
    const QVariant stored = file().storedObject(account);
    if (stored.typeId() == QMetaType::QString)
        return stored.toString();
    return std::nullopt;
}

bool SecretStore::remove(const QString& account)
{
    bool ok = true;
    if (secretServiceAnswers()) {
        GError* error = nullptr;
        const QByteArray acc = account.toUtf8();
        secret_password_clear_sync(schema(), nullptr, &error, "account", acc.constData(), nullptr);
        if (error) {
            reportError("Removing", account, error);
            ok = false;
        }
    }
    if (file().hasStoredObject(account))
        ok = file().removeObject(account) && ok;
    return ok;
}

} // namespace platform
