#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace platform {

class DefaultsDomain;

// Keeps secrets (smart-TV pairing keys and tokens) apart from the settings: in the Secret Service
// when one answers on the session bus, otherwise in a 0600 file in the 0700 settings directory.
// Secrets are never logged. Main thread only.
class SecretStore {
public:
    enum class Backend { secretServiceThenFile, fileOnly };

    // `directory` empty means the settings directory.
    explicit SecretStore(Backend backend = Backend::secretServiceThenFile, QString directory = QString());
    virtual ~SecretStore();

    static SecretStore& shared();
    // Installs another store as the shared one (nullptr restores the default). The caller keeps ownership.
    static void setSharedForTesting(SecretStore* store);

    // False when neither backend took it.
    virtual bool store(const QString& account, const QString& secret);
    virtual std::optional<QString> lookup(const QString& account);
    virtual bool remove(const QString& account);

    // The name of the file backend's domain.
    static constexpr const char* fileDomainName = "com.orvel.Lumivo.secrets";

private:
    bool secretServiceAnswers() const;
    DefaultsDomain& file();

    Backend m_backend;
    QString m_directory;
    std::unique_ptr<DefaultsDomain> m_file;
};

} // namespace platform
