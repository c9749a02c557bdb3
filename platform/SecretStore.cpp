/*
 * Keeps each account's secret either in the Secret Service, through libsecret, or in a
 * settings-file domain, and decides on every call which one applies. Each operation has two steps.
 * A static keyring step touches nothing of the store and returns a KeyringAnswer. A settle step on
 * the main thread then updates the file and works out the caller's result from that answer. The
 * blocking forms run both steps at once; the asynchronous forms run the keyring step on a lazily
 * made serial worker and post the settle step back through runOnMain, guarded by the store's
 * liveness flag and the caller's context.
 */
#include "platform/SecretStore.h"

#include "platform/Console.h"
#include "platform/ConsoleLine.h"
#include "platform/Defaults.h"
#include "platform/MainThread.h"
#include "platform/SerialQueue.h"
#include "platform/SharedInstance.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

#include <libsecret/secret.h>

#include <future>

namespace platform {

namespace {

// The service libsecret will talk to: its own variable names another one (as its tests and some
// sessions do), so the check looks for the same name.
QString secretServiceName()
{
    // An empty or unset variable falls back to the standard Secret Service name.
    const QString named = qEnvironmentVariable("SECRET_SERVICE_BUS_NAME");
    return named.isEmpty() ? QStringLiteral("org.freedesktop.secrets") : named;
}

const SecretSchema* schema()
{
    // Built once, on whichever thread asks first (worker or main); a function-local static is
    // initialised thread-safely. Items carry one string attribute, "account", which the store,
    // look-up and clear calls match on; the null entry ends the attribute list, as libsecret
    // requires.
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
    printLine(consoleLine(u"[SecretStore] %1 failed for %2: %3", QString::fromLatin1(what), account,
                          error ? QString::fromUtf8(error->message) : QStringLiteral("unknown error")));
    // Frees the error, so callers hand it over and must not touch it afterwards; a null error is
    // reported as "unknown error".
    if (error)
        g_error_free(error);
}

} // namespace

SecretStore::SecretStore(Backend backend, QString directory) : m_backend(backend), m_directory(std::move(directory)) {}

SecretStore::~SecretStore()
{
    // Answers still on their way find the store gone; the worker finishes what it was asked first.
    *m_alive = false;
    // Resetting joins the worker, which drains every queued keyring call first, so destruction can
    // wait on a slow keyring. With no worker (never used, or given up by finishWork) nothing
    // waits.
    m_worker.reset();
}

SecretStore& SecretStore::shared()
{
    return SharedInstance<SecretStore>::get();
}

bool SecretStore::finishWork(std::chrono::milliseconds limit)
{
    // No worker yet, or one already given up: nothing is pending.
    if (!m_worker)
        return true;
    auto reached = std::make_shared<std::promise<void>>();
    std::future<void> done = reached->get_future();
    // The queue is serial, so this marker runs only after every earlier job. The promise is shared
    // so it outlives this call if the wait times out. Example: with the 2-second default, a job
    // stuck on a keyring prompt makes wait_for time out and the method return false.
    m_worker->async([reached] { reached->set_value(); });
    if (done.wait_for(limit) == std::future_status::ready)
        return true;
    printLine(QStringLiteral("[SecretStore] The keyring did not answer in time; its pending work is left unfinished"));
    // Joining would wait for the keyring's own time-out. The queue stays allocated for its thread, which
    // ends with the process; its work holds nothing of this store.
    static_cast<void>(m_worker.release());
    // m_worker is now empty, so a later asynchronous call starts a fresh worker.
    return false;
}

void SecretStore::setSharedForTesting(SecretStore* store)
{
    SharedInstance<SecretStore>::setStandIn(store);
}

DefaultsDomain& SecretStore::file()
{
    // Opened on first use, so a store that only reaches the keyring never creates the file domain.
    if (!m_file)
        m_file = std::make_unique<DefaultsDomain>(QString::fromLatin1(fileDomainName), m_directory);
    return *m_file;
}

bool SecretStore::secretServiceAnswers(Backend backend)
{
    if (backend == Backend::fileOnly)
        return false;
    auto bus = QDBusConnection::sessionBus();
    // Without a session bus there is no keyring to try, and callers fall back to the file.
    if (!bus.isConnected() || !bus.interface())
        return false;
    if (bus.interface()->isServiceRegistered(secretServiceName()))
        return true;
    // A service that is not running but that the bus can start on demand still counts; a failed
    // call gives an invalid reply and so false.
    const QDBusReply<QStringList> activatable = bus.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames")));
    return activatable.isValid() && activatable.value().contains(secretServiceName());
}

SecretStore::KeyringAnswer SecretStore::keyringStore(Backend backend, const QString& account, const QString& secret)
{
    // The default answer (serviceAnswered false) tells the settle step to use the file.
    if (!secretServiceAnswers(backend))
        return {};
    GError* error = nullptr;
    const QByteArray acc = account.toUtf8();
    const QByteArray label = QStringLiteral("Lumivo: %1").arg(account).toUtf8();
    const QByteArray value = secret.toUtf8();
    // The label is only what keyring tools show; later calls find the item by its account
    // attribute.
    if (secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(), value.constData(), nullptr,
                                   &error, "account", acc.constData(), nullptr))
        return {true, true, std::nullopt};
    // The keyring exists and refused (locked, dismissed prompt...): said so, never put in the file instead.
    reportError("Storing in the keyring", account, error);
    return {true, false, std::nullopt};
}

SecretStore::KeyringAnswer SecretStore::keyringLookup(Backend backend, const QString& account)
{
    if (!secretServiceAnswers(backend))
        return {};
    GError* error = nullptr;
    const QByteArray acc = account.toUtf8();
    gchar* found = secret_password_lookup_sync(schema(), nullptr, &error, "account", acc.constData(), nullptr);
    // The returned string belongs to libsecret's allocator, so it is copied before
    // secret_password_free.
    if (found) {
        const QString value = QString::fromUtf8(found);
        secret_password_free(found);
        return {true, true, value};
    }
    // No item and no error is a plain miss; an error is reported. Both leave the file to be tried.
    if (error)
        reportError("Reading", account, error);
    // Nothing in the keyring: an older file entry may still hold it.
    return {true, false, std::nullopt};
}

SecretStore::KeyringAnswer SecretStore::keyringRemove(Backend backend, const QString& account)
{
    if (!secretServiceAnswers(backend))
        return {};
    GError* error = nullptr;
    const QByteArray acc = account.toUtf8();
    // Clearing an account that has no item is not an error, so only a GError counts as failure.
    secret_password_clear_sync(schema(), nullptr, &error, "account", acc.constData(), nullptr);
    if (error) {
        reportError("Removing", account, error);
        return {true, false, std::nullopt};
    }
    return {true, true, std::nullopt};
}

bool SecretStore::settleStore(const QString& account, const QString& secret, const KeyringAnswer& answer)
{
    // Without a service the file holds the secret, and the file's result is the caller's.
    if (!answer.serviceAnswered)
        return file().setObject(account, secret);
    // The file keeps no second copy once the service holds it.
    if (answer.ok && file().hasStoredObject(account))
        file().removeObject(account);
    // A refusal leaves any older file entry untouched and reports false.
    return answer.ok;
}

std::optional<QString> SecretStore::settleLookup(const QString& account, const KeyringAnswer& answer)
{
    // A keyring hit wins over any file entry.
    if (answer.secret)
        return answer.secret;
    // Not in the keyring: an older file entry may still hold it.
    const QVariant stored = file().storedObject(account);
    // Only a string entry counts; a missing value or one of another type gives none.
    if (stored.typeId() == QMetaType::QString)
        return stored.toString();
    return std::nullopt;
}

bool SecretStore::settleRemove(const QString& account, const KeyringAnswer& answer)
{
    // The file is tried whatever the keyring answered, and an absent entry counts as removed.
    // Example: keyring cleared and no file entry gives true; a keyring refusal gives false even
    // when the file entry was removed.
    const bool fromFile = !file().hasStoredObject(account) || file().removeObject(account);
    return (!answer.serviceAnswered || answer.ok) && fromFile;
}

bool SecretStore::store(const QString& account, const QString& secret)
{
    return settleStore(account, secret, keyringStore(m_backend, account, secret));
}

std::optional<QString> SecretStore::lookup(const QString& account)
{
    return settleLookup(account, keyringLookup(m_backend, account));
}

bool SecretStore::remove(const QString& account)
{
    return settleRemove(account, keyringRemove(m_backend, account));
}

void SecretStore::onWorker(std::function<KeyringAnswer()> ask, QObject* context,
                           std::function<void(const KeyringAnswer&)> then)
{
    // No keyring to ask: answered before returning.
    if (m_backend == Backend::fileOnly) {
        then(KeyringAnswer{});
        return;
    }
    if (!m_worker)
        m_worker = std::make_unique<SerialQueue>(QStringLiteral("com.lumivo.secrets"));
    std::weak_ptr<bool> alive = m_alive;
    QPointer<QObject> guard(context);
    // ask holds only copies of the backend and arguments, so the job can run after the store is
    // gone. hasContext separates a null context (only the store must live) from one that has since
    // been destroyed.
    m_worker->async([ask = std::move(ask), then = std::move(then), alive, guard, hasContext = context != nullptr] {
        const KeyringAnswer answer = ask();
        // After the application has gone there is no main thread to answer on.
        if (!QCoreApplication::instance())
            return;
        runOnMain([then, answer, alive, guard, hasContext] {
            const auto stillAlive = alive.lock();
            // If the store was destroyed (lock fails), its destructor marked it dead, or the given
            // context is gone, the answer is dropped and then never runs.
            if (!stillAlive || !*stillAlive || (hasContext && !guard))
                return;
            then(answer);
        });
    });
}

void SecretStore::storeAsync(const QString& account, const QString& secret, QObject* context,
                             std::function<void(bool stored)> done)
{
    onWorker([backend = m_backend, account, secret] { return keyringStore(backend, account, secret); }, context,
             [this, account, secret, done](const KeyringAnswer& answer) {
                 const bool stored = settleStore(account, secret, answer);
                 // done may be empty; it is then skipped.
                 if (done)
                     done(stored);
             });
}

void SecretStore::lookupAsync(const QString& account, QObject* context,
                              std::function<void(std::optional<QString> secret)> done)
{
    onWorker([backend = m_backend, account] { return keyringLookup(backend, account); }, context, [this, account, done](const KeyringAnswer& answer) {
        const std::optional<QString> secret = settleLookup(account, answer);
        if (done)
            done(secret);
    });
}

void SecretStore::removeAsync(const QString& account, QObject* context, std::function<void(bool removed)> done)
{
    onWorker([backend = m_backend, account] { return keyringRemove(backend, account); }, context, [this, account, done](const KeyringAnswer& answer) {
        const bool removed = settleRemove(account, answer);
        if (done)
            done(removed);
    });
}

void SecretStore::moveAsync(const QString& from, const QString& to)
{
    onWorker(
        [backend = m_backend, from, to] {
            // Look-up, store and removal run as one job on the serial worker, so no other keyring
            // call comes between them.
            KeyringAnswer found = keyringLookup(backend, from);
            // Not in the keyring, or no service: the answer goes back unchanged for the file step.
            if (!found.secret)
                return found;
            KeyringAnswer stored = keyringStore(backend, to, *found.secret);
            // The old item goes only after the new one is stored; the removal's own result is
            // ignored.
            if (stored.ok)
                keyringRemove(backend, from);
            return stored;
        },
        nullptr,
        [this, from, to](const KeyringAnswer& answer) {
            // With no context, this step runs whenever the store still lives. A keyring that now
            // holds the secret under the new account ends the move.
            if (answer.serviceAnswered && answer.ok)
                return;
            // Not in a keyring: the file may hold it, with or without a keyring beside it.
            const QVariant stored = file().storedObject(from);
            if (stored.typeId() != QMetaType::QString)
                return;
            // No service: the move happens inside the file, and the old entry goes only once the
            // new one is written.
            if (!answer.serviceAnswered) {
                if (file().setObject(to, stored.toString()))
                    file().removeObject(from);
                return;
            }
            // A keyring exists but lacked the secret, so the file copy is stored into it. Once
            // stored, settleStore has cleared any file copy under the new account, and this
            // removes the one under the old account.
            storeAsync(to, stored.toString(), nullptr, [this, from](bool moved) {
                if (moved && file().hasStoredObject(from))
                    file().removeObject(from);
            });
        });
}

} // namespace platform
