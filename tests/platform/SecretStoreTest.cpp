#include "TestSupport.h"

#include "platform/SecretStore.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

TEST(SecretStoreTest, WithoutASecretServiceSecretsLiveInAPrivateFileOfTheirOwn)
{
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("lumivo"));
    platform::SecretStore store(platform::SecretStore::Backend::fileOnly, settings);
    EXPECT_FALSE(store.lookup(QStringLiteral("lg-client-key:A")));
    ASSERT_TRUE(store.store(QStringLiteral("lg-client-key:A"), QStringLiteral("key-a")));
    ASSERT_TRUE(store.store(QStringLiteral("lg-client-key:B"), QStringLiteral("key-b")));
    EXPECT_EQ(store.lookup(QStringLiteral("lg-client-key:A")), QStringLiteral("key-a"));

    const QString path = settings + QStringLiteral("/") + QString::fromLatin1(platform::SecretStore::fileDomainName) + QStringLiteral(".json");
    EXPECT_EQ(QFile::permissions(path) & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              QFile::Permissions());
    EXPECT_EQ(QFile::permissions(settings) & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeGroup | QFile::ExeOther),
              QFile::Permissions());

    // Another store over the same directory (a later start) reads it back.
    platform::SecretStore later(platform::SecretStore::Backend::fileOnly, settings);
    EXPECT_EQ(later.lookup(QStringLiteral("lg-client-key:B")), QStringLiteral("key-b"));
    EXPECT_TRUE(later.remove(QStringLiteral("lg-client-key:B")));
    EXPECT_FALSE(later.lookup(QStringLiteral("lg-client-key:B")));
    EXPECT_EQ(later.lookup(QStringLiteral("lg-client-key:A")), QStringLiteral("key-a"));
}

// A keyring of the test's own on the session bus that refuses every call, as a locked keyring whose
// unlock prompt was dismissed does. libsecret is pointed at it through its own variable.
class RefusingKeyring : public QDBusVirtualObject {
public:
    RefusingKeyring()
        : m_name(QStringLiteral("com.orvel.LumivoTest.Keyring%1").arg(QCoreApplication::applicationPid()))
    {
        auto bus = QDBusConnection::sessionBus();
        registered = bus.registerService(m_name)
            && bus.registerVirtualObject(QStringLiteral("/org/freedesktop/secrets"), this, QDBusConnection::SubPath);
        qputenv("SECRET_SERVICE_BUS_NAME", m_name.toUtf8());
    }
    ~RefusingKeyring() override
    {
        qunsetenv("SECRET_SERVICE_BUS_NAME");
        auto bus = QDBusConnection::sessionBus();
        bus.unregisterObject(QStringLiteral("/org/freedesktop/secrets"), QDBusConnection::UnregisterTree);
        bus.unregisterService(m_name);
    }
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        ++calls;
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.Secret.Error.IsLocked"),
                                                 QStringLiteral("The collection is locked.")));
        return true;
    }
    bool registered = false;
    int calls = 0;

private:
    QString m_name;
};

QString secretsFile(const QString& settings)
{
    return settings + QStringLiteral("/") + QString::fromLatin1(platform::SecretStore::fileDomainName) + QStringLiteral(".json");
}

TEST(SecretStoreTest, AKeyringThatRefusesIsReportedWithoutWaitingAndNothingGoesToTheFile)
{
    RefusingKeyring keyring;
    ASSERT_TRUE(keyring.registered);
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("lumivo"));
    platform::SecretStore store(platform::SecretStore::Backend::secretServiceThenFile, settings);

    std::optional<bool> stored;
    testing::internal::CaptureStdout();
    store.storeAsync(QStringLiteral("lg-client-key:A"), QStringLiteral("key-a"), nullptr, [&](bool ok) { stored = ok; });
    EXPECT_FALSE(stored) << "the caller does not wait for the keyring";
    const bool answered = testing_support::serveUntil([&] { return stored.has_value(); });
    const QString console = QString::fromStdString(testing::internal::GetCapturedStdout());
    ASSERT_TRUE(answered);
    EXPECT_FALSE(*stored);
    EXPECT_GT(keyring.calls, 0);
    EXPECT_TRUE(console.contains(QStringLiteral("[SecretStore] Storing in the keyring failed for lg-client-key:A: ")))
        << console.toStdString();
    EXPECT_FALSE(console.contains(QStringLiteral("key-a")));
    EXPECT_FALSE(QFile::exists(secretsFile(settings))) << "a keyring that exists is never bypassed";

    std::optional<std::optional<QString>> found;
    store.lookupAsync(QStringLiteral("lg-client-key:A"), nullptr, [&](std::optional<QString> secret) { found = secret; });
    EXPECT_FALSE(found);
    ASSERT_TRUE(testing_support::serveUntil([&] { return found.has_value(); }));
    EXPECT_EQ(*found, std::nullopt);
}

TEST(SecretStoreTest, WithoutAKeyringServiceTheAsynchronousFormsUseTheFile)
{
    qputenv("SECRET_SERVICE_BUS_NAME", "com.orvel.LumivoTest.NoKeyring");
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("lumivo"));
    platform::SecretStore store(platform::SecretStore::Backend::secretServiceThenFile, settings);
    std::optional<bool> stored;
    store.storeAsync(QStringLiteral("samsung-token:A"), QStringLiteral("5150"), nullptr, [&](bool ok) { stored = ok; });
    ASSERT_TRUE(testing_support::serveUntil([&] { return stored.has_value(); }));
    EXPECT_TRUE(*stored);
    std::optional<std::optional<QString>> found;
    store.lookupAsync(QStringLiteral("samsung-token:A"), nullptr, [&](std::optional<QString> secret) { found = secret; });
    ASSERT_TRUE(testing_support::serveUntil([&] { return found.has_value(); }));
    EXPECT_EQ(*found, QStringLiteral("5150"));
    EXPECT_EQ(platform::SecretStore(platform::SecretStore::Backend::fileOnly, settings).lookup(QStringLiteral("samsung-token:A")),
              QStringLiteral("5150"));

    // An answer for a context that is gone is dropped.
    bool late = false;
    {
        QObject context;
        store.removeAsync(QStringLiteral("samsung-token:A"), &context, [&](bool) { late = true; });
    }
    std::optional<bool> removed;
    store.removeAsync(QStringLiteral("samsung-token:A"), nullptr, [&](bool ok) { removed = ok; });
    ASSERT_TRUE(testing_support::serveUntil([&] { return removed.has_value(); }));
    EXPECT_TRUE(*removed);
    EXPECT_FALSE(late);
    qunsetenv("SECRET_SERVICE_BUS_NAME");
}

} // namespace
