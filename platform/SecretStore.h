#pragma once

#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace platform {

class DefaultsDomain;
class SerialQueue;

// Keeps secrets (smart-TV pairing keys and tokens) apart from the settings: in the Secret Service
// when one answers on the session bus, otherwise in a 0600 file in the 0700 settings directory.
// A keyring that refuses a secret is reported on the console; the file is used only when no keyring
// service exists. Secrets are never logged. Main thread only.
class SecretStore {
public:
    enum class Backend { secretServiceThenFile, fileOnly };

    // `directory` empty means the settings directory.
    explicit SecretStore(Backend backend = Backend::secretServiceThenFile, QString directory = QString());
    virtual ~SecretStore();

    static SecretStore& shared();
    // Installs another store as the shared one (nullptr restores the default). The caller keeps ownership.
    static void setSharedForTesting(SecretStore* store);

    // False when the backend did not take it. These wait for the keyring; the interface uses the
    // asynchronous forms below.
    virtual bool store(const QString& account, const QString& secret);
    virtual std::optional<QString> lookup(const QString& account);
    virtual bool remove(const QString& account);

    // The same, without waiting: the keyring is asked on a worker, so a locked keyring holds up no
    // one. `done` runs later on the main thread, and only while `context` lives. Without a keyring
    // service to try (the file-only backend) `done` runs before these return.
    virtual void storeAsync(const QString& account, const QString& secret, QObject* context,
                            std::function<void(bool stored)> done);
    virtual void lookupAsync(const QString& account, QObject* context,
                             std::function<void(std::optional<QString> secret)> done);
    void removeAsync(const QString& account, QObject* context, std::function<void(bool removed)> done);
    // Moves a secret to another account as one piece of keyring work, so a look-up asked after it finds
    // the secret under its new account.
    void moveAsync(const QString& from, const QString& to);
    // Waits for the keyring calls already asked, at most `limit` (at quit, so no pairing is lost to a
    // keyring that answers). A keyring still silent then is left to itself: false, and what it was asked
    // to keep lives on only in memory.
    bool finishWork(std::chrono::milliseconds limit = std::chrono::seconds(2));

    // The name of the file backend's domain.
    static constexpr const char* fileDomainName = "com.orvel.Lumivo.secrets";

private:
    // What the keyring said, on the worker: no service to ask, the answer, or its refusal.
    struct KeyringAnswer {
        bool serviceAnswered = false;
        bool ok = false;
        std::optional<QString> secret;
    };
    // These run on the worker, which may outlive the store (left at quit): they use nothing of it.
    static bool secretServiceAnswers(Backend backend);
    static KeyringAnswer keyringStore(Backend backend, const QString& account, const QString& secret);
    static KeyringAnswer keyringLookup(Backend backend, const QString& account);
    static KeyringAnswer keyringRemove(Backend backend, const QString& account);
    // What a keyring answer (or none, without a service) leaves in the file, and what the caller is told.
    bool settleStore(const QString& account, const QString& secret, const KeyringAnswer& answer);
    std::optional<QString> settleLookup(const QString& account, const KeyringAnswer& answer);
    bool settleRemove(const QString& account, const KeyringAnswer& answer);
    // Runs `ask` on the worker and `then` with its answer on the main thread, while this store and
    // `context` live; without a keyring to ask (the file-only backend), `then` runs at once.
    void onWorker(std::function<KeyringAnswer()> ask, QObject* context, std::function<void(const KeyringAnswer&)> then);
    DefaultsDomain& file();

    Backend m_backend;
    QString m_directory;
    std::unique_ptr<DefaultsDomain> m_file;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::unique_ptr<SerialQueue> m_worker;
};

} // namespace platform
