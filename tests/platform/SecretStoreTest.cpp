#include "TestSupport.h"

#include "platform/SecretStore.h"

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

} // namespace
