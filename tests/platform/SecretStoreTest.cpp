/*
 * Tests the secret store's two backends. The file-only backend keeps secrets in a JSON file under
 * a settings directory. The keyring-first backend sends requests to a test keyring service and
 * uses that file only when no keyring answers on the bus. The asynchronous forms deliver their
 * answers through callbacks run from the event loop, so each test drives the loop with serveUntil
 * until its callback has fired. The environment variable set in one test is unset at its end
 * because it is process-wide.
 */
#include "TestSupport.h"

#include "TestKeyring.h"

#include "platform/SecretStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

namespace {

TEST(SecretStoreTest, WithoutASecretServiceSecretsLiveInAPrivateFileOfTheirOwn)
{
    QTemporaryDir dir;
    // This path inside the fresh temporary directory does not exist yet, so the store has to
    // create the directory itself, and the permission checks below apply to a directory the store
    // made.
    const QString settings = dir.filePath(QStringLiteral("lumivo"));
    platform::SecretStore store(platform::SecretStore::Backend::fileOnly, settings);
    // A lookup before anything was stored yields an empty optional, not an empty string.
    EXPECT_FALSE(store.lookup(QStringLiteral("lg-client-key:A")));
    ASSERT_TRUE(store.store(QStringLiteral("lg-client-key:A"), QStringLiteral("key-a")));
    ASSERT_TRUE(store.store(QStringLiteral("lg-client-key:B"), QStringLiteral("key-b")));
    EXPECT_EQ(store.lookup(QStringLiteral("lg-client-key:A")), QStringLiteral("key-a"));

    const QString path = settings + QStringLiteral("/") + QString::fromLatin1(platform::SecretStore::fileDomainName) + QStringLiteral(".json");
    // Masking off the owner and user read and write bits must leave nothing, so the secrets file
    // has no execute bit and grants group and others no access.
    EXPECT_EQ(QFile::permissions(path) & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              QFile::Permissions());
    // Group and others must be unable to list or enter the settings directory; the owner's bits
    // are not checked.
    EXPECT_EQ(QFile::permissions(settings) & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeGroup | QFile::ExeOther),
              QFile::Permissions());

    // Another store over the same directory (a later start) reads it back.
    platform::SecretStore later(platform::SecretStore::Backend::fileOnly, settings);
    // A second store finding the value shows the secret was written to the file, not only held in
    // the first object.
    EXPECT_EQ(later.lookup(QStringLiteral("lg-client-key:B")), QStringLiteral("key-b"));
    // Removing one account must leave the other account's entry in the file.
    EXPECT_TRUE(later.remove(QStringLiteral("lg-client-key:B")));
    EXPECT_FALSE(later.lookup(QStringLiteral("lg-client-key:B")));
    EXPECT_EQ(later.lookup(QStringLiteral("lg-client-key:A")), QStringLiteral("key-a"));
}

// Builds the secrets file path the same way the first test does: the settings directory, the
// store's file domain name, then ".json".
QString secretsFile(const QString& settings)
{
    return settings + QStringLiteral("/") + QString::fromLatin1(platform::SecretStore::fileDomainName) + QStringLiteral(".json");
}

TEST(SecretStoreTest, AKeyringThatRefusesIsReportedWithoutWaitingAndNothingGoesToTheFile)
{
    // Built without arguments, the test keyring refuses requests, as the expectations below show;
    // it must be registered on the bus for the test to mean anything.
    testing_support::TestKeyring keyring;
    ASSERT_TRUE(keyring.registered);
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("lumivo"));
    platform::SecretStore store(platform::SecretStore::Backend::secretServiceThenFile, settings);

    std::optional<bool> stored;
    // Stdout is captured so the failure message can be checked to name the account and not to
    // contain the secret.
    testing::internal::CaptureStdout();
    store.storeAsync(QStringLiteral("lg-client-key:A"), QStringLiteral("key-a"), nullptr, [&](bool ok) { stored = ok; });
    // The callback has not run when storeAsync returns, so the call only starts the request.
    EXPECT_FALSE(stored) << "the caller does not wait for the keyring";
    const bool answered = testing_support::serveUntil([&] { return stored.has_value(); });
    // Capture is ended before the ASSERT below, so a failing assertion cannot leave stdout
    // captured.
    const QString console = QString::fromStdString(testing::internal::GetCapturedStdout());
    ASSERT_TRUE(answered);
    EXPECT_FALSE(*stored);
    // A positive call count shows the request reached the keyring rather than being refused inside
    // the store.
    EXPECT_GT(keyring.calls, 0);
    EXPECT_TRUE(console.contains(QStringLiteral("[SecretStore] Storing in the keyring failed for lg-client-key:A: ")))
        << console.toStdString();
    EXPECT_FALSE(console.contains(QStringLiteral("key-a")));
    EXPECT_FALSE(QFile::exists(secretsFile(settings))) << "a keyring that exists is never bypassed";

    // The outer optional records that the callback ran; the inner one is the lookup's answer, so
    // an inner nullopt means "answered, nothing found".
    std::optional<std::optional<QString>> found;
    store.lookupAsync(QStringLiteral("lg-client-key:A"), nullptr, [&](std::optional<QString> secret) { found = secret; });
    EXPECT_FALSE(found);
    ASSERT_TRUE(testing_support::serveUntil([&] { return found.has_value(); }));
    EXPECT_EQ(*found, std::nullopt);
}

TEST(SecretStoreTest, WithoutAKeyringServiceTheAsynchronousFormsUseTheFile)
{
    // A bus name that no service owns makes the keyring absent, which is the case in which the
    // asynchronous forms fall back to the file.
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
    // A fresh file-only store sees the value, so the fallback wrote the same file the file backend
    // reads.
    EXPECT_EQ(platform::SecretStore(platform::SecretStore::Backend::fileOnly, settings).lookup(QStringLiteral("samsung-token:A")),
              QStringLiteral("5150"));

    // An answer for a context that is gone is dropped.
    bool late = false;
    {
        // The context is destroyed at the closing brace, before the event loop runs, so a callback
        // bound to it must not run.
        QObject context;
        store.removeAsync(QStringLiteral("samsung-token:A"), &context, [&](bool) { late = true; });
    }
    std::optional<bool> removed;
    // Waiting for this later removal gives the dropped callback its chance to run before late is
    // checked.
    store.removeAsync(QStringLiteral("samsung-token:A"), nullptr, [&](bool ok) { removed = ok; });
    ASSERT_TRUE(testing_support::serveUntil([&] { return removed.has_value(); }));
    EXPECT_TRUE(*removed);
    EXPECT_FALSE(late);
    qunsetenv("SECRET_SERVICE_BUS_NAME");
}

TEST(SecretStoreTest, FinishingWaitsForASilentKeyringOnlyUpToItsLimit)
{
    // In this mode the test keyring leaves every request unanswered.
    testing_support::TestKeyring keyring(testing_support::TestKeyring::neverAnswers);
    ASSERT_TRUE(keyring.registered);
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("lumivo"));
    bool answered = false;
    QElapsedTimer clock;
    {
        platform::SecretStore store(platform::SecretStore::Backend::secretServiceThenFile, settings);
        store.storeAsync(QStringLiteral("lg-client-key:A"), QStringLiteral("key-a"), nullptr, [&](bool) { answered = true; });
        clock.start();
        // finishWork returns false when pending work has not completed within the given limit.
        EXPECT_FALSE(store.finishWork(std::chrono::milliseconds(300)));
        // Leaving the store does not wait for the keyring either.
    }
    // The whole block, the store's destructor included, must take well under five seconds, far
    // below the keyring's own 25 s.
    EXPECT_LT(clock.elapsed(), 5000) << "the keyring's own time-out is 25 s";
    // Events are processed after the store is gone to show that no callback still arrives for it.
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
    EXPECT_FALSE(QFile::exists(secretsFile(settings))) << "a silent keyring is not bypassed for the file";
}

TEST(SecretStoreTest, AMovedSecretIsFoundUnderItsNewAccountByTheNextLookUp)
{
    QTemporaryDir dir;
    platform::SecretStore store(platform::SecretStore::Backend::fileOnly, dir.path());
    ASSERT_TRUE(store.store(QStringLiteral("lg-client-key:0"), QStringLiteral("kept-apart")));
    // moveAsync takes no callback; the lookup issued right after it is expected to see the moved
    // secret.
    store.moveAsync(QStringLiteral("lg-client-key:0"), QStringLiteral("lg-client-key:B"));
    std::optional<std::optional<QString>> found;
    store.lookupAsync(QStringLiteral("lg-client-key:B"), nullptr, [&](std::optional<QString> secret) { found = secret; });
    ASSERT_TRUE(testing_support::serveUntil([&] { return found.has_value(); }));
    EXPECT_EQ(*found, QStringLiteral("kept-apart"));
    EXPECT_FALSE(store.lookup(QStringLiteral("lg-client-key:0")));
    // Nothing to move: nothing appears.
    store.moveAsync(QStringLiteral("lg-client-key:none"), QStringLiteral("lg-client-key:C"));
    EXPECT_FALSE(store.lookup(QStringLiteral("lg-client-key:C")));
}

} // namespace
