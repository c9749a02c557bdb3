/*
 * Checks how platform::DefaultsDomain keeps one domain's settings as a JSON object in
 * "<domain>.json" inside a given directory: typed values coming back unchanged, byte data tagged
 * as "$data", owner-only modes, whole-file replacement, registered defaults, change signals
 * between instances, and concurrent writers. Further tests cover files that cannot be used, which
 * must be set aside rather than overwritten: broken, oversized, half-written by another program,
 * not a plain file, or in a folder that cannot be read. They also cover writes the disk refuses, a
 * process flagged read-only, and, when DEFAULTS_WRITER is defined, a helper process writing the
 * same file. Most tests use DefaultsTest, whose open() builds a new instance on the same temporary
 * folder, so a "fresh" instance knows only what is on disk. DefaultsSettleTest installs a
 * SettleClock as the shared platform::Clock for its tests and must clear it again in TearDown.
 */
#include "platform/Clock.h"
#include "platform/Defaults.h"

#include "OrdinaryUser.h"
#include "TestSupport.h"

using testing_support::asOrdinaryUser;

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <linux/capability.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

using platform::DefaultsDomain;

namespace {

// Bound in milliseconds for QSignalSpy::wait on `changed` signals that only arrive through the
// event loop, unlike the synchronous signal of an instance's own write.
constexpr int waitMs = 5000;
// The file is named after this domain ("<domain>.json") and the lock file after it too
// (".<domain>.lock"), as filePath() and the lock checks below build them.
const QString domainName = QStringLiteral("com.orvel.Lumivo.test");

// Equal values with equal types all the way down: a list of doubles must not come back as integers.
::testing::AssertionResult sameTypedValue(const QVariant& expected, const QVariant& actual)
{
    // Type ids are compared before values because QVariant equality compares numbers across types:
    // qlonglong(1) against 1.0 must fail here, even though the values are equal.
    if (expected.typeId() != actual.typeId())
        return ::testing::AssertionFailure() << "type " << expected.typeName() << " came back as "
                                             << (actual.isValid() ? actual.typeName() : "invalid") << " ("
                                             << actual.toString().toStdString() << ")";
    // Lists recurse element by element so that a double nested in a list is checked by type as
    // well; a failure gains its index, e.g. " at [2]".
    if (expected.typeId() == QMetaType::QVariantList) {
        const QVariantList e = expected.toList();
        const QVariantList a = actual.toList();
        if (e.size() != a.size())
            return ::testing::AssertionFailure() << "list of " << e.size() << " came back with " << a.size();
        for (qsizetype i = 0; i < e.size(); ++i)
            if (auto r = sameTypedValue(e[i], a[i]); !r)
                return r << " at [" << i << "]";
        return ::testing::AssertionSuccess();
    }
    // QVariantMap keeps its keys sorted, so comparing the key lists catches a missing or extra key
    // before any value is compared.
    if (expected.typeId() == QMetaType::QVariantMap) {
        const QVariantMap e = expected.toMap();
        const QVariantMap a = actual.toMap();
        if (e.keys() != a.keys())
            return ::testing::AssertionFailure() << "map keys differ";
        for (auto it = e.constBegin(); it != e.constEnd(); ++it)
            if (auto r = sameTypedValue(it.value(), a.value(it.key())); !r)
                return r << " at ." << it.key().toStdString();
        return ::testing::AssertionSuccess();
    }
    // Only scalars reach this point, and their types already match, so plain equality is enough.
    if (expected != actual)
        return ::testing::AssertionFailure() << "value changed";
    return ::testing::AssertionSuccess();
}

// Returns an empty object when the file cannot be opened, does not parse, or holds a non-object
// such as an array; `ok`, when given, tells these cases apart from a real empty object.
QJsonObject readJsonObject(const QString& path, bool* ok = nullptr)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (ok)
            *ok = false;
        return {};
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (ok)
        *ok = error.error == QJsonParseError::NoError && doc.isObject();
    return doc.object();
}

// Because it uses ASSERT in a void helper, a failure returns only from this helper; the calling
// test carries on and fails on its later checks.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Masks with 07777 so that the file-type bits do not spoil a comparison with 0700 or 0600;
// mode_t(-1) on a failed stat matches no expected mode.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return mode_t(-1);
    return st.st_mode & 07777;
}

// Returns 0 when stat fails, which the callers treat as "no file".
ino_t inodeOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_ino;
}

// Lists hidden and system entries too, so a leftover ".something" temporary or a FIFO shows up;
// sorting by name lets two listings be compared directly.
QStringList entriesOf(const QString& directory)
{
    return QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Each test gets its own temporary folder, removed with the fixture, so no file is shared between
// tests.
class DefaultsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // A new instance on each call, so a second call models a separate reader that knows only the
    // file.
    std::unique_ptr<DefaultsDomain> open() { return std::make_unique<DefaultsDomain>(domainName, dir.path()); }
    QString filePath() const { return dir.path() + QLatin1Char('/') + domainName + QStringLiteral(".json"); }

    QTemporaryDir dir;
};

// One key and the value written under it; the same value must come back.
struct RoundTripCase {
    const char* key;
    QVariant value;
};

// One case per stored type, including empty ones and nesting of maps in lists in maps, so that
// each JSON encoding path is crossed.
std::vector<RoundTripCase> roundTripCases()
{
    // Built with an explicit length of 10 so the embedded zero byte and the bytes after it are
    // kept.
    const QByteArray notUtf8("\xff\xfe\x00\x80\xc3\x28 tail", 10);
    return {
        {"boolTrue", true},
        {"boolFalse", false},
        {"whole", qlonglong(42)},
        {"negativeWhole", qlonglong(-7)},
        {"zero", qlonglong(0)},
        // Past 2^53: must not pass through a double.
        {"hugeWhole", qlonglong(9007199254740993LL)},
        {"fraction", 2.5},
        {"negativeFraction", -0.125},
        {"text", QStringLiteral("Bildschirm \u00e9\u4e2d \U0001F600")},
        {"emptyText", QString(QLatin1String(""))},
        {"list", QVariantList{qlonglong(1), QStringLiteral("two"), 3.5, false}},
        {"emptyList", QVariantList{}},
        {"map", QVariantMap{{QStringLiteral("a"), qlonglong(1)}, {QStringLiteral("b"), QStringLiteral("x")}}},
        {"emptyMap", QVariantMap{}},
        {"data", notUtf8},
        {"emptyData", QByteArray("")},
        {"nested",
         QVariantMap{{QStringLiteral("displays"),
                      QVariantList{QVariantMap{{QStringLiteral("id"), qlonglong(3)},
                                               {QStringLiteral("edid"), QByteArray("\x00\xff\xff\x10", 4)},
                                               {QStringLiteral("gamma"), QVariantList{0.5, 0.75}}},
                                   QVariantList{}}},
                     {QStringLiteral("flag"), true}}},
    };
}

// Each value is checked twice: from the instance that wrote it, and from a fresh one that could
// only have parsed it back out of the file.
TEST_F(DefaultsTest, ValuesComeBackWithTheirTypes)
{
    const auto cases = roundTripCases();
    auto domain = open();
    for (const auto& c : cases)
        ASSERT_TRUE(domain->setObject(QString::fromLatin1(c.key), c.value)) << c.key;

    auto fresh = open(); // knows nothing but the file
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_TRUE(sameTypedValue(c.value, domain->object(QString::fromLatin1(c.key)))) << "same instance";
        EXPECT_TRUE(sameTypedValue(c.value, fresh->object(QString::fromLatin1(c.key)))) << "fresh instance";
    }
}

// Other whole-number types are kept as qlonglong, and text lists as plain lists.
TEST_F(DefaultsTest, OtherScalarTypesAreWidened)
{
    // `expected` differs from `value` where the stored type is wider than the one written, e.g.
    // int -5 comes back as qlonglong -5.
    struct Case {
        const char* key;
        QVariant value;
        QVariant expected;
    };
    const std::vector<Case> cases = {
        {"int", int(-5), qlonglong(-5)},
        {"uint", uint(4000000000u), qlonglong(4000000000LL)},
        {"float", 0.5f, 0.5},
        {"stringList", QStringList{QStringLiteral("a"), QStringLiteral("b")},
         QVariantList{QStringLiteral("a"), QStringLiteral("b")}},
    };
    auto domain = open();
    for (const auto& c : cases)
        ASSERT_TRUE(domain->setObject(QString::fromLatin1(c.key), c.value)) << c.key;
    auto fresh = open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_TRUE(sameTypedValue(c.expected, domain->object(QString::fromLatin1(c.key)))) << "same instance";
        EXPECT_TRUE(sameTypedValue(c.expected, fresh->object(QString::fromLatin1(c.key)))) << "fresh instance";
    }
}

// Text is stored as a plain JSON string, while bytes become an object with the single key "$data"
// holding standard base64.
TEST_F(DefaultsTest, FileIsPlainJsonWithDataTagged)
{
    auto domain = open();
    ASSERT_TRUE(domain->setObject(QStringLiteral("name"), QStringLiteral("Studio")));
    ASSERT_TRUE(domain->setObject(QStringLiteral("blob"), QByteArray("\x01\xff", 2)));
    bool ok = false;
    const QJsonObject json = readJsonObject(filePath(), &ok);
    ASSERT_TRUE(ok) << "not a JSON object: " << filePath().toStdString();
    EXPECT_EQ(json.value(QStringLiteral("name")).toString(), QStringLiteral("Studio"));
    EXPECT_EQ(json.value(QStringLiteral("blob")).toObject(),
              (QJsonObject{{QStringLiteral("$data"), QString::fromLatin1(QByteArray("\x01\xff", 2).toBase64())}}));
}

// A {"$data": text} object is read as bytes only when the text is exactly the base64 that encoding
// those bytes again would produce; an empty text counts as empty data.
TEST_F(DefaultsTest, TaggedTextThatIsNotOurBase64IsKeptAsItStands)
{
    struct Case {
        const char* text;
        bool isData;
    } cases[] = {
        {"AP8=", true},
        {"", true},
        {"@@not base64!!", false},
        {"AP8", false},      // padding missing: would come back as "AP8="
        {"AP9=", false},     // stray low bits: would come back as "AP8="
        {"AP8=\n", false},
        {"AP8=AP8=", false},
        {"_-8=", false},     // the URL alphabet
        {"\u00e9\u00e9==", false},
    };
    // Each case is stored under its own text as the key, so each result can be looked up by the
    // case that made it.
    QJsonObject document;
    for (const Case& c : cases)
        document.insert(QString::fromLatin1(c.text), QJsonObject{{QStringLiteral("$data"), QJsonValue(QString::fromUtf8(c.text))}});
    writeFile(filePath(), QJsonDocument(document).toJson());

    auto domain = open();
    for (const Case& c : cases) {
        // storedObject reports what the file holds, so the type alone shows whether the tagged
        // object was taken as data.
        const QVariant value = domain->storedObject(QString::fromLatin1(c.text));
        EXPECT_EQ(value.typeId() == QMetaType::QByteArray, c.isData) << c.text;
    }
    // A write of another key keeps every value as it was in the file.
    ASSERT_TRUE(domain->setObject(QStringLiteral("other"), true));
    // The whole file is compared after removing the new key, so each tagged object that was not
    // data must be written back exactly as it was read.
    bool ok = false;
    QJsonObject written = readJsonObject(filePath(), &ok);
    ASSERT_TRUE(ok);
    written.remove(QStringLiteral("other"));
    EXPECT_EQ(written, document);
}

// Each case starts from a different layout, from no folder at all to a loose folder holding a
// loose file.
struct PermissionCase {
    const char* name;
    bool directoryExists;     // with mode 0755
    bool fileExists;          // a valid document with mode 0644
};
void PrintTo(const PermissionCase& c, std::ostream* os) { *os << c.name; }

class DefaultsPermissionTest : public ::testing::TestWithParam<PermissionCase> {};

// Whatever modes were found, one write must leave the folder at 0700 and the file at 0600, and
// keep the keys already in the file.
TEST_P(DefaultsPermissionTest, DirectoryIsPrivateAndFileIsOwnerOnly)
{
    const PermissionCase& c = GetParam();
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString directory = base.path() + QStringLiteral("/config/lumivo");
    const QString file = directory + QLatin1Char('/') + domainName + QStringLiteral(".json");
    // A permissive umask shows whether the modes are set on purpose.
    struct UmaskGuard {
        // umask(0) returns the previous mask; the destructor restores it even when an ASSERT
        // leaves the test early.
        mode_t old = ::umask(0);
        ~UmaskGuard() { ::umask(old); }
    } umaskGuard;
    if (c.directoryExists) {
        ASSERT_TRUE(QDir().mkpath(directory));
        ASSERT_EQ(::chmod(QFile::encodeName(directory).constData(), 0755), 0);
    }
    if (c.fileExists) {
        writeFile(file, R"({"old": 1})");
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    }

    // This directory is nested below the temporary one, so in the "NothingYet" case the write has
    // to create both folders.
    DefaultsDomain domain(domainName, directory);
    ASSERT_TRUE(domain.setObject(QStringLiteral("key"), QStringLiteral("value")));
    EXPECT_EQ(modeOf(directory), mode_t(0700));
    EXPECT_EQ(modeOf(file), mode_t(0600));
    if (c.fileExists) {
        EXPECT_EQ(domain.object(QStringLiteral("old")), QVariant(qlonglong(1)));
    }
}

// The lambda names each instance after its case, e.g.
// "Layouts/DefaultsPermissionTest.DirectoryIsPrivateAndFileIsOwnerOnly/LooseFile".
INSTANTIATE_TEST_SUITE_P(Layouts, DefaultsPermissionTest,
                         ::testing::Values(PermissionCase{"NothingYet", false, false},
                                           PermissionCase{"LooseDirectory", true, false},
                                           PermissionCase{"LooseFile", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each write must put a new file in place rather than rewrite the old one; a changed inode shows
// this.
TEST_F(DefaultsTest, WritesReplaceTheFileAndLeaveNoTemporaries)
{
    auto domain = open();
    ASSERT_TRUE(domain->setObject(QStringLiteral("a"), qlonglong(1)));
    const ino_t first = inodeOf(filePath());
    ASSERT_NE(first, ino_t(0));
    // A reader holding the old file keeps a whole old document rather than a half-written one.
    QFile oldFile(filePath());
    // Opened before the later writes, so its reads come from the first file even after it has been
    // replaced.
    ASSERT_TRUE(oldFile.open(QIODevice::ReadOnly));

    ASSERT_TRUE(domain->setObject(QStringLiteral("a"), qlonglong(2)));
    ASSERT_TRUE(domain->setObject(QStringLiteral("b"), QStringLiteral("text")));
    ASSERT_TRUE(domain->removeObject(QStringLiteral("b")));

    // Three more writes happen after the first, and a remove counts as a write as well.
    EXPECT_NE(inodeOf(filePath()), first) << "the file was rewritten in place";
    const QJsonDocument old = QJsonDocument::fromJson(oldFile.readAll());
    EXPECT_EQ(old.object(), (QJsonObject{{QStringLiteral("a"), 1}}));

    bool ok = false;
    EXPECT_EQ(readJsonObject(filePath(), &ok), (QJsonObject{{QStringLiteral("a"), 2}}));
    EXPECT_TRUE(ok);
    // Only the settings file and the lock file may remain; any other entry is a temporary a write
    // left behind.
    const QString lockName = QStringLiteral(".") + domainName + QStringLiteral(".lock");
    QStringList others = entriesOf(dir.path());
    others.removeAll(domainName + QStringLiteral(".json"));
    others.removeAll(lockName);
    EXPECT_TRUE(others.isEmpty()) << "left behind: " << others.join(QStringLiteral(", ")).toStdString();
}

// Registered defaults answer object() but not storedObject(), are never saved, and belong to one
// instance only.
TEST_F(DefaultsTest, RegisteredDefaultsAnswerReadsButAreNeverWritten)
{
    auto domain = open();
    domain->registerDefaults({{QStringLiteral("brightness"), qlonglong(50)}, {QStringLiteral("mode"), QStringLiteral("auto")}});

    EXPECT_EQ(domain->object(QStringLiteral("brightness")), QVariant(qlonglong(50)));
    EXPECT_TRUE(domain->isRegistered(QStringLiteral("brightness")));
    // storedObject ignores registered defaults, so a key known only by registration reads as
    // absent here.
    EXPECT_FALSE(domain->storedObject(QStringLiteral("brightness")).isValid());
    EXPECT_FALSE(domain->hasStoredObject(QStringLiteral("brightness")));
    EXPECT_FALSE(QFileInfo::exists(filePath())) << "registering defaults must not create the file";

    ASSERT_TRUE(domain->setObject(QStringLiteral("brightness"), qlonglong(80)));
    EXPECT_EQ(domain->object(QStringLiteral("brightness")), QVariant(qlonglong(80)));
    EXPECT_EQ(readJsonObject(filePath()), (QJsonObject{{QStringLiteral("brightness"), 80}}))
        << "only the stored value belongs in the file";

    // Removing the stored value uncovers the registered default instead of leaving the key empty.
    ASSERT_TRUE(domain->removeObject(QStringLiteral("brightness")));
    EXPECT_EQ(domain->object(QStringLiteral("brightness")), QVariant(qlonglong(50))) << "the default shows again";
    EXPECT_TRUE(readJsonObject(filePath()).isEmpty());

    // Registration lives in memory only, so another instance does not see it.
    EXPECT_FALSE(open()->object(QStringLiteral("mode")).isValid());
}

// Removal must succeed when there is nothing to remove, and must not create the file in that case.
TEST_F(DefaultsTest, RemoveObject)
{
    auto domain = open();
    ASSERT_TRUE(domain->removeObject(QStringLiteral("missing")));
    EXPECT_FALSE(QFileInfo::exists(filePath())) << "removing nothing must not create the file";

    ASSERT_TRUE(domain->setObject(QStringLiteral("keep"), true));
    ASSERT_TRUE(domain->setObject(QStringLiteral("drop"), qlonglong(3)));
    ASSERT_TRUE(domain->removeObject(QStringLiteral("drop")));
    EXPECT_FALSE(domain->object(QStringLiteral("drop")).isValid());
    EXPECT_EQ(domain->object(QStringLiteral("keep")), QVariant(true));
    // Checked through a fresh instance too, so the removal reached the file and not just memory.
    EXPECT_FALSE(open()->object(QStringLiteral("drop")).isValid());

    // An invalid value removes too.
    ASSERT_TRUE(domain->setObject(QStringLiteral("keep"), QVariant()));
    // Setting an invalid QVariant takes the same path as removeObject.
    EXPECT_FALSE(open()->hasStoredObject(QStringLiteral("keep")));
}

// A write signals `changed` on its own instance at once; the file watcher must not signal that
// same write a second time.
TEST_F(DefaultsTest, OwnWriteEmitsChangedOnce)
{
    auto writer = open();
    auto witness = open();
    QSignalSpy own(writer.get(), &DefaultsDomain::changed);
    QSignalSpy seen(witness.get(), &DefaultsDomain::changed);

    ASSERT_TRUE(writer->setObject(QStringLiteral("k"), qlonglong(1)));
    EXPECT_EQ(own.count(), 1) << "own writes signal at once";
    // Once the other instance has seen the change, the writer's own watcher has had the same chance.
    ASSERT_TRUE(seen.wait(waitMs));
    // Delivers any notice still queued for the writer, so a duplicate signal would be counted
    // before the check.
    QCoreApplication::processEvents();
    EXPECT_EQ(own.count(), 1) << "the writer's watcher must not signal its own write again";
}

// Reads pick up another instance's writes straight from disk, without waiting for any notice.
TEST_F(DefaultsTest, WriteThroughOneInstanceIsVisibleThroughAnotherAtOnce)
{
    auto a = open();
    auto b = open();
    ASSERT_FALSE(b->object(QStringLiteral("k")).isValid());

    ASSERT_TRUE(a->setObject(QStringLiteral("k"), QStringLiteral("first")));
    EXPECT_EQ(b->object(QStringLiteral("k")), QVariant(QStringLiteral("first"))) << "no event loop needed";
    ASSERT_TRUE(a->setObject(QStringLiteral("k"), QStringLiteral("second")));
    EXPECT_EQ(b->object(QStringLiteral("k")), QVariant(QStringLiteral("second")));
    ASSERT_TRUE(a->removeObject(QStringLiteral("k")));
    EXPECT_FALSE(b->object(QStringLiteral("k")).isValid());
}

// The other instance learns of the change through its watcher, which needs the event loop that
// spy.wait runs.
TEST_F(DefaultsTest, WriteThroughOneInstanceMakesAnotherSignalChanged)
{
    auto a = open();
    auto b = open();
    QSignalSpy spy(b.get(), &DefaultsDomain::changed);

    ASSERT_TRUE(a->setObject(QStringLiteral("k"), QStringLiteral("v")));
    ASSERT_TRUE(spy.wait(waitMs));
    EXPECT_EQ(b->object(QStringLiteral("k")), QVariant(QStringLiteral("v")));
}

// Reading between another writer's write and the directory event must not swallow `changed`:
// observers would otherwise never hear of the change.
TEST_F(DefaultsTest, ReadBeforeTheDirectoryEventStillSignalsChanged)
{
    // The direct read already shows the new value; the notice that arrives afterwards must still
    // be signalled.
    auto a = open();
    auto b = open();
    QSignalSpy spy(b.get(), &DefaultsDomain::changed);

    ASSERT_TRUE(a->setObject(QStringLiteral("k"), QStringLiteral("v")));
    EXPECT_EQ(b->object(QStringLiteral("k")), QVariant(QStringLiteral("v")));
    EXPECT_TRUE(spy.wait(waitMs));
}

// Editors and `echo >` write into the file itself rather than renaming a new one into place.
TEST_F(DefaultsTest, AChangeWrittenIntoTheFileInPlaceIsSignalled)
{
    // The first write renames a new file into place; its notices are drained first so that only
    // the in-place changes are counted.
    auto domain = open();
    ASSERT_TRUE(domain->setObject(QStringLiteral("k"), qlonglong(1)));
    QCoreApplication::processEvents(); // the rename's own notices
    QSignalSpy spy(domain.get(), &DefaultsDomain::changed);
    // Two values in turn, so a notice must also come for a second in-place write after the first.
    for (const qlonglong value : {2, 3}) {
        QFile inPlace(filePath());
        ASSERT_TRUE(inPlace.open(QIODevice::WriteOnly | QIODevice::Truncate));
        inPlace.write(QJsonDocument(QJsonObject{{QStringLiteral("k"), value}}).toJson());
        inPlace.close();
        ASSERT_TRUE(spy.wait(waitMs)) << "no notice of the change to " << value;
        EXPECT_EQ(domain->object(QStringLiteral("k")), QVariant(value));
    }
}

// Two instances on two threads write disjoint keys; each write must merge with what the other has
// already written, or keys vanish from the final count.
TEST_F(DefaultsTest, ConcurrentWritersFromTwoThreadsLoseNothing)
{
    constexpr int perWriter = 40;
    auto a = open();
    auto b = open();
    std::thread first([&] {
        for (int i = 0; i < perWriter; ++i)
            a->setObject(QStringLiteral("a%1").arg(i), qlonglong(i));
    });
    std::thread second([&] {
        for (int i = 0; i < perWriter; ++i)
            b->setObject(QStringLiteral("b%1").arg(i), qlonglong(i));
    });
    first.join();
    second.join();
    // 2 × 40 = 80 keys when no write has replaced the file with an out-of-date copy.
    EXPECT_EQ(readJsonObject(filePath()).size(), 2 * perWriter);
}

// The file contents planted at the settings path, and whether the instance had already read a good
// file first.
struct UnreadableCase {
    const char* name;
    QByteArray contents;
    bool appearsAfterOpening; // written by someone else after this instance read a good file
};
void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.name; }

class DefaultsUnreadableTest : public ::testing::TestWithParam<UnreadableCase> {};

// A file that cannot be parsed as a settings object is renamed aside with its bytes intact, and
// the write goes on as if the file held no settings.
TEST_P(DefaultsUnreadableTest, IsKeptAsideRatherThanOverwritten)
{
    const UnreadableCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.path() + QLatin1Char('/') + domainName + QStringLiteral(".json");
    std::unique_ptr<DefaultsDomain> domain;
    // Here the instance first writes and reads a good file holding "old", so the bad file replaces
    // something it already knows.
    if (c.appearsAfterOpening) {
        domain = std::make_unique<DefaultsDomain>(domainName, dir.path());
        ASSERT_TRUE(domain->setObject(QStringLiteral("old"), qlonglong(1)));
    }
    writeFile(file, c.contents);
    if (!domain)
        domain = std::make_unique<DefaultsDomain>(domainName, dir.path());

    // A good file read before and broken since says nothing new: what was read stays, and is kept.
    EXPECT_EQ(domain->object(QStringLiteral("old")).isValid(), c.appearsAfterOpening);
    ASSERT_TRUE(domain->setObject(QStringLiteral("new"), QStringLiteral("value")));
    ASSERT_TRUE(domain->setObject(QStringLiteral("newer"), true));

    const QStringList aside = QDir(dir.path()).entryList({domainName + QStringLiteral(".json.unreadable-*")}, QDir::Files);
    // Two writes but one kept file: only the bad file is set aside, never a good one.
    ASSERT_EQ(aside.size(), 1) << "expected exactly one kept file";
    QFile kept(dir.path() + QLatin1Char('/') + aside.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), c.contents);

    bool ok = false;
    // In the "written by another" case, the "old" value read earlier is carried into the new file.
    QJsonObject expected{{QStringLiteral("new"), QStringLiteral("value")}, {QStringLiteral("newer"), true}};
    if (c.appearsAfterOpening)
        expected.insert(QStringLiteral("old"), 1);
    EXPECT_EQ(readJsonObject(file, &ok), expected);
    EXPECT_TRUE(ok);
}

// Covers text that fails to parse, valid JSON that is not an object, binary bytes, and a half
// document written over a good file.
INSTANTIATE_TEST_SUITE_P(
    Contents, DefaultsUnreadableTest,
    ::testing::Values(UnreadableCase{"NotJson", QByteArray("{\"old\": 1,, oops"), false},
                      UnreadableCase{"JsonArray", QByteArray("[1, 2, 3]"), false},
                      UnreadableCase{"BinaryGarbage", QByteArray("\x00\xff\x10garbage", 10), false},
                      UnreadableCase{"NotJsonWrittenByAnother", QByteArray("half a docu"), true}),
    [](const auto& info) { return std::string(info.param.name); });

// Two broken files set aside in quick succession must each get a name of its own, so neither
// replaces the other.
TEST(DefaultsUnreadableAgainTest, EachUnreadableFileIsKeptEvenWithinOneSecond)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.path() + QLatin1Char('/') + domainName + QStringLiteral(".json");
    DefaultsDomain domain(domainName, dir.path());
    const std::vector<QByteArray> broken{"{ first broken", "{ second broken"};
    for (const QByteArray& contents : broken) {
        writeFile(file, contents);
        ASSERT_TRUE(domain.setObject(QStringLiteral("k"), qlonglong(1)));
    }
    QList<QByteArray> kept;
    for (const QString& name : QDir(dir.path()).entryList({domainName + QStringLiteral(".json.unreadable-*")}, QDir::Files)) {
        QFile f(dir.path() + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        kept.append(f.readAll());
    }
    // entryList orders by name, not by content; sorting the contents makes the comparison
    // independent of the names chosen.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (QList<QByteArray>{broken[0], broken[1]}));
}

// A folder that cannot be read for a while tells nothing about the settings in it: they are neither
// forgotten nor written over.
TEST(DefaultsCannotReadTest, AFolderThatCannotBeReadForAWhileLosesNothing)
{
    // Blocks access either at the settings folder itself or at the folder above it.
    struct Case {
        const char* name;
        const char* unreadable; // below the temporary folder
    };
    for (const Case c : {Case{"the settings folder", "config/lumivo"}, Case{"a folder above it", "config"}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir base;
        ASSERT_TRUE(base.isValid());
        const QString directory = base.filePath(QStringLiteral("config/lumivo"));
        const QString file = directory + QLatin1Char('/') + domainName + QStringLiteral(".json");
        // Mode 0 on this folder blocks both reading it and reaching anything below it for a user
        // without override rights.
        const QString folder = base.filePath(QString::fromLatin1(c.unreadable));
        DefaultsDomain domain(domainName, directory);
        ASSERT_TRUE(domain.setObject(QStringLiteral("a"), qlonglong(1)));
        ASSERT_TRUE(domain.setObject(QStringLiteral("b"), QStringLiteral("two")));
        const QJsonObject stored = readJsonObject(file);

        // Mode 0 is set on the folder only after the first writes, so a file exists and has been
        // read.
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0), 0);
        // Start as true so that a skipped step cannot look like a refused write.
        bool wroteMeanwhile = true;
        bool freshWroteMeanwhile = true;
        // asOrdinaryUser reports whether the lambda ran under the permission checks; when it did
        // not, the test is skipped further down.
        const bool applies = asOrdinaryUser(folder, [&] {
            EXPECT_EQ(domain.object(QStringLiteral("a")), QVariant(qlonglong(1))) << "what was read stays";
            wroteMeanwhile = domain.setObject(QStringLiteral("c"), qlonglong(3));
            EXPECT_FALSE(wroteMeanwhile) << "a write now could only rest on a guess";
            // A process starting now, such as the command-line tool's request. Owned here, so it stays on this thread.
            QObject owner;
            // Parented to `owner`, so the instance is deleted when the lambda's scope ends.
            auto* fresh = new DefaultsDomain(domainName, directory, &owner);
            freshWroteMeanwhile = fresh->setObject(QStringLiteral("d"), qlonglong(4));
        });
        // The mode is restored before any skip or check, so QTemporaryDir can delete the folder in
        // every outcome.
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        if (!applies)
            GTEST_SKIP() << "file permissions do not apply to this test's threads";

        QJsonObject expected = stored;
        // The starting process may report that it wrote "d"; its key is expected only then, and
        // "c" never, since that write was refused.
        if (freshWroteMeanwhile)
            expected.insert(QStringLiteral("d"), 4);
        EXPECT_EQ(readJsonObject(file), expected) << "nothing may be lost";
        // Once the folder can be read again, writes succeed and keep every key found in the file.
        ASSERT_TRUE(domain.setObject(QStringLiteral("e"), qlonglong(5))) << "readable again, so writable again";
        expected.insert(QStringLiteral("e"), 5);
        EXPECT_EQ(readJsonObject(file), expected);
    }
}

// Sleeps in no time; the first sleep lets the other program finish what it was writing.
class SettleClock final : public platform::Clock {
public:
    platform::Duration now() const override { return m_inner.now(); }
    QDateTime currentDateTime() const override { return m_inner.currentDateTime(); }
    // Forwards the sleep to the inner clock, then runs the hook; std::exchange clears it before
    // the call, so it runs on the first sleep only.
    void sleep(platform::Duration d) override
    {
        m_inner.sleep(d);
        if (auto finish = std::exchange(onFirstSleep, nullptr))
            finish();
    }
    platform::TimerHandle after(platform::Duration d, std::function<void()> fn) override { return m_inner.after(d, std::move(fn)); }
    // The durations the inner clock has recorded, used below to check that a wait happened and to
    // total it.
    std::vector<platform::Duration> sleeps() const { return m_inner.sleeps(); }

    std::function<void()> onFirstSleep;

private:
    platform::VirtualClock m_inner;
};

// DefaultsDomain takes its clock from platform::Clock's shared instance, so installing `clock`
// here makes its waits virtual and observable.
class DefaultsSettleTest : public DefaultsTest {
protected:
    void SetUp() override
    {
        DefaultsTest::SetUp();
        // Reset to nullptr in TearDown, because `clock` is destroyed with the fixture while the
        // shared pointer would outlive it.
        platform::Clock::setShared(&clock);
    }
    void TearDown() override { platform::Clock::setShared(nullptr); }
    SettleClock clock;
};

// Another program rewriting the file in place (truncate, then write, as `echo >` does) leaves it
// half-written for a moment. Read then, it must not be taken for a broken file and set aside.
TEST_F(DefaultsSettleTest, AFileRewrittenInPlaceIsReadOnceItIsWhole)
{
    auto domain = open();
    for (const char* key : {"a", "b", "c", "d"})
        ASSERT_TRUE(domain->setObject(QString::fromLatin1(key), qlonglong(1)));
    QJsonObject theirs = readJsonObject(filePath());
    theirs.insert(QStringLiteral("theirs"), true);
    const QByteArray document = QJsonDocument(theirs).toJson();

    // The same inode is truncated and half rewritten, which is the state another program's
    // in-place rewrite leaves for a moment.
    QFile inPlace(filePath());
    ASSERT_TRUE(inPlace.open(QIODevice::WriteOnly | QIODevice::Truncate)); // the same file, truncated
    ASSERT_EQ(inPlace.write(document.left(document.size() / 2)), document.size() / 2);
    // Flushed so that the domain reads the half document from disk, not an empty file.
    ASSERT_TRUE(inPlace.flush());
    // The rest is written once the domain first waits, that is, after it has found the half
    // document unreadable.
    clock.onFirstSleep = [&] {
        inPlace.write(document.mid(document.size() / 2));
        inPlace.close();
    };

    // This read sees the file changed, finds it half written, waits once, and then parses the
    // whole document.
    EXPECT_EQ(domain->object(QStringLiteral("theirs")), QVariant(true)) << "read again once the writer was done";
    // Proves the read really met the half document and waited, rather than reading after the file
    // was complete.
    EXPECT_FALSE(clock.sleeps().empty());
    ASSERT_TRUE(domain->setObject(QStringLiteral("mine"), true));
    theirs.insert(QStringLiteral("mine"), true);
    EXPECT_EQ(readJsonObject(filePath()), theirs) << "every key of the other program's file is kept";
    // Nothing may be set aside, since the file was only incomplete while being written.
    EXPECT_TRUE(QDir(dir.path()).entryList({domainName + QStringLiteral(".json.unreadable-*")}, QDir::AllEntries | QDir::System).isEmpty());
}

// A file that stays broken through the settle is kept aside as before; waiting is bounded.
TEST_F(DefaultsSettleTest, AFileThatStaysBrokenIsKeptAsideAfterABoundedWait)
{
    // A half document that no one completes: the wait ends and the file counts as broken.
    auto domain = open();
    writeFile(filePath(), "{\"half\": ");
    EXPECT_FALSE(domain->object(QStringLiteral("half")).isValid());
    // Totals the virtual sleeps; each costs no real time, so the bound checks the domain's own
    // limit.
    platform::Duration waited{0};
    for (const platform::Duration d : clock.sleeps())
        waited += d;
    EXPECT_GT(waited, platform::Duration(0));
    // The total wait must stay within 150 ms, so a broken file delays a read only briefly.
    EXPECT_LE(waited, std::chrono::milliseconds(150));
    ASSERT_TRUE(domain->setObject(QStringLiteral("k"), true));
    // The write after the failed read sets the broken file aside once.
    EXPECT_EQ(QDir(dir.path()).entryList({domainName + QStringLiteral(".json.unreadable-*")}, QDir::Files).size(), 1);
}

// Another program rewriting the file in place slowly (half of it, then the rest a while later): reads
// meanwhile answer what was read before, and a write waits for the writer (up to 2 s) instead of setting
// the file aside, so both its keys and ours are kept.
class DefaultsSlowWriterTest : public DefaultsTest, public ::testing::WithParamInterface<int> {};

// Both hold times fall within the 2 s a write waits, one short and one long.
INSTANTIATE_TEST_SUITE_P(HeldFor, DefaultsSlowWriterTest, ::testing::Values(300, 1500),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "ms"; });

TEST_P(DefaultsSlowWriterTest, AFileHeldHalfWrittenLosesNothingToReadsOrAWrite)
{
    const auto held = std::chrono::milliseconds(GetParam());
    auto domain = open();
    for (const char* key : {"a", "b", "c"})
        ASSERT_TRUE(domain->setObject(QString::fromLatin1(key), qlonglong(1)));
    QJsonObject theirs = readJsonObject(filePath());
    theirs.insert(QStringLiteral("theirs"), true);
    const QByteArray document = QJsonDocument(theirs).toJson();

    // Set once half the document is on disk, so the main thread acts only while the file is
    // incomplete.
    std::atomic<bool> half{false};
    std::thread writer([&] {
        QFile inPlace(filePath());
        if (!inPlace.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        inPlace.write(document.left(document.size() / 2));
        inPlace.flush();
        half = true;
        std::this_thread::sleep_for(held);
        inPlace.write(document.mid(document.size() / 2));
    });
    // Spins until the writer thread has flushed the first half.
    while (!half)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(domain->object(QStringLiteral("a")), QVariant(qlonglong(1))) << "what was read stays while the file is half-written";
    // No clock is installed in this fixture, so the wait is in real time while the writer thread
    // sleeps for `held`.
    const bool wrote = domain->setObject(QStringLiteral("mine"), true);
    // Joined only after the write returns, so the write itself had to wait for the writer to
    // finish.
    writer.join();
    EXPECT_TRUE(wrote);
    theirs.insert(QStringLiteral("mine"), true);
    EXPECT_EQ(readJsonObject(filePath()), theirs) << "the write waited for the other program and kept its keys";
    EXPECT_TRUE(QDir(dir.path()).entryList({domainName + QStringLiteral(".json.unreadable-*")}, QDir::AllEntries | QDir::System).isEmpty());
}

// A write the disk refuses changes nothing, on disk or in what is read, and says why in the errno's words;
// the next write that goes through clears it.
TEST_F(DefaultsTest, AWriteTheDiskRefusesChangesNothingAndSaysWhy)
{
    // `refuse` returns a type-erased shared_ptr, so two different helper types fit one list; the
    // refusal lasts as long as that pointer.
    struct Case {
        const char* name;
        std::function<std::shared_ptr<void>()> refuse;
        const char* why;
    };
    // Each case expects the errno text in lower-case words, as lastWriteFailure reports it.
    for (const Case& c : {Case{"a full disk", [] { return std::make_shared<testing_support::FullDisk>(); }, "no space left on device"},
                          Case{"a file size limit", [] { return std::make_shared<testing_support::WritesFail>(); }, "file too large"}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir own;
        ASSERT_TRUE(own.isValid());
        DefaultsDomain domain(domainName, own.path());
        const QString file = own.filePath(domainName + QStringLiteral(".json"));
        ASSERT_TRUE(domain.setObject(QStringLiteral("kept"), qlonglong(1)));
        QFile before(file);
        ASSERT_TRUE(before.open(QIODevice::ReadOnly));
        const QByteArray stored = before.readAll();
        // Snapshot of the folder, to show afterwards that a refused write left no temporary
        // behind.
        const QStringList entries = entriesOf(own.path());
        QSignalSpy changed(&domain, &DefaultsDomain::changed);
        {
            // Lives to the end of this block only; from the next write on, the disk accepts writes
            // again.
            const std::shared_ptr<void> refusal = c.refuse();
            EXPECT_FALSE(domain.setObject(QStringLiteral("new"), true));
            // lastWriteFailure is static, so it is read through the class rather than through the
            // instance.
            EXPECT_EQ(DefaultsDomain::lastWriteFailure(), QString::fromLatin1(c.why));
            // update hands the values to the lambda, which reports whether it changed them; a
            // refused update returns false just as setObject does.
            EXPECT_FALSE(domain.update([](QVariantMap& values) { return values.remove(QStringLiteral("kept")) > 0; }));
            EXPECT_EQ(DefaultsDomain::lastWriteFailure(), QString::fromLatin1(c.why));
            // Neither refused change shows in what the instance reads: "new" is absent and "kept"
            // is still 1.
            EXPECT_FALSE(domain.object(QStringLiteral("new")).isValid());
            EXPECT_EQ(domain.object(QStringLiteral("kept")), QVariant(qlonglong(1)));
        }
        // Lets any queued notice arrive, so a `changed` signal from a refused write would be
        // counted.
        QCoreApplication::processEvents();
        EXPECT_EQ(changed.count(), 0);
        QFile after(file);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll(), stored);
        EXPECT_EQ(entriesOf(own.path()), entries) << "no temporary file is left behind";
        // A write that goes through clears the failure text.
        ASSERT_TRUE(domain.setObject(QStringLiteral("new"), true));
        EXPECT_TRUE(DefaultsDomain::lastWriteFailure().isEmpty());
    }
}

// A file larger than settings can be is not read (however it came to be): what was read before stays,
// it is said once, and the next write keeps it aside like any file that is not settings.
TEST_F(DefaultsTest, AFileOverTheCapIsKeptAsideWithOneLogLine)
{
    // A sparse file reaches its size without data; the other case is a real document that ends
    // just past the cap.
    struct Case {
        const char* name;
        bool sparse;
    };
    for (const Case& c : {Case{"a sparse 300 MB file", true}, Case{"a settings document just over the cap", false}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir own;
        ASSERT_TRUE(own.isValid());
        const QString file = own.filePath(domainName + QStringLiteral(".json"));
        DefaultsDomain domain(domainName, own.path());
        ASSERT_TRUE(domain.setObject(QStringLiteral("kept"), qlonglong(1)));

        // Another program's file, put in place whole.
        const QString theirs = own.filePath(QStringLiteral("theirs"));
        // Truncation extends "{}" to 300 MB of zero bytes with no disk blocks written.
        if (c.sparse) {
            writeFile(theirs, "{}");
            ASSERT_EQ(::truncate(QFile::encodeName(theirs).constData(), 300LL << 20), 0);
        } else {
            // maxFileBytes of filler plus the quotes and braces around it makes the document just
            // over the cap.
            const QByteArray filler(DefaultsDomain::maxFileBytes, 'x');
            writeFile(theirs, "{\"big\": \"" + filler + "\"}");
        }
        // Collects the warnings logged from here on; three reads below must yield only one line,
        // which names the file.
        testing_support::WarningCatcher warnings;
        // rename puts the whole file in place at once, so the instance never sees it half written.
        ASSERT_EQ(::rename(QFile::encodeName(theirs).constData(), QFile::encodeName(file).constData()), 0);
        EXPECT_EQ(domain.object(QStringLiteral("kept")), QVariant(qlonglong(1))) << "what was read before stays";
        EXPECT_FALSE(domain.object(QStringLiteral("big")).isValid());
        EXPECT_EQ(domain.object(QStringLiteral("kept")), QVariant(qlonglong(1)));
        EXPECT_EQ(warnings.lines().size(), 1) << warnings.lines().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(warnings.lines().value(0).contains(file));

        ASSERT_TRUE(domain.setObject(QStringLiteral("mine"), true));
        EXPECT_EQ(readJsonObject(file), (QJsonObject{{QStringLiteral("kept"), 1}, {QStringLiteral("mine"), true}}));
        const QStringList aside = QDir(own.path()).entryList({domainName + QStringLiteral(".json.unreadable-*")}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        // The kept file is the oversized one, not the settings file written just before.
        EXPECT_GT(QFileInfo(own.filePath(aside.front())).size(), DefaultsDomain::maxFileBytes);

        // Read from the start, it reads as no settings.
        ASSERT_EQ(::rename(QFile::encodeName(own.filePath(aside.front())).constData(), QFile::encodeName(file).constData()), 0);
        EXPECT_FALSE(DefaultsDomain(domainName, own.path()).object(QStringLiteral("kept")).isValid());
    }
}

// The read-only flag applies to the whole process; TearDown clears it so later tests can write.
class DefaultsReadOnlyTest : public ::testing::Test {
protected:
    void SetUp() override { DefaultsDomain::setReadOnlyProcess(true); }
    void TearDown() override { DefaultsDomain::setReadOnlyProcess(false); }
};

// A program that only reads another's settings creates, changes and removes nothing in their folder,
// and reads no file larger than a real one could be.
TEST_F(DefaultsReadOnlyTest, ChangesNothingInTheFolderAndReadsNoFurtherThanItsCap)
{
    enum class Folder { missing, withSettings, withOversizedFile };
    struct Case {
        const char* name;
        Folder folder;
        QVariant read; // of "k"
    };
    // Covers a folder that does not exist, a folder holding settings and an old temporary, and a
    // folder holding a 4 GB sparse file.
    for (const Case& c : {Case{"missing folder", Folder::missing, {}},
                          Case{"settings and a stale temporary", Folder::withSettings, QVariant(true)},
                          Case{"a sparse 4 GB file", Folder::withOversizedFile, {}}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir base;
        ASSERT_TRUE(base.isValid());
        const QString folder = base.filePath(QStringLiteral("lumivo"));
        const QString file = folder + QLatin1Char('/') + domainName + QStringLiteral(".json");
        if (c.folder != Folder::missing) {
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
            // Named like a write's temporary (".<domain>.json." plus a suffix) and dated an hour
            // back, so that only a read-only process would leave it in place.
            const QString stale = folder + QStringLiteral("/.") + domainName + QStringLiteral(".json.AbC123");
            writeFile(stale, "left by a writer that was killed");
            // Both access and modification times are set one hour back.
            const struct timeval old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
            ASSERT_EQ(::utimes(QFile::encodeName(stale).constData(), old), 0);
            if (c.folder == Folder::withSettings) {
                writeFile(file, R"({"k": true})");
            } else {
                writeFile(file, "");
                // Sparse to 4 GB, which the read must refuse to load because of its size.
                ASSERT_EQ(::truncate(QFile::encodeName(file).constData(), 4LL << 30), 0);
            }
        }
        // The parent folder is listed too, so that the missing folder must not be created.
        const QStringList baseBefore = entriesOf(base.path());
        const QStringList before = entriesOf(folder);
        const mode_t modeBefore = modeOf(folder);

        {
            DefaultsDomain domain(domainName, folder);
            EXPECT_EQ(domain.object(QStringLiteral("k")), c.read);
            // The write fails and changes nothing, so the value read after it equals the one read
            // before.
            EXPECT_FALSE(domain.setObject(QStringLiteral("new"), true)) << "a read-only program writes nothing";
            EXPECT_EQ(domain.object(QStringLiteral("k")), c.read);
        }
        // Entries of both folders and the folder mode are unchanged, including the old temporary.
        EXPECT_EQ(entriesOf(base.path()), baseBefore);
        EXPECT_EQ(entriesOf(folder), before);
        EXPECT_EQ(modeOf(folder), modeBefore);
        if (c.folder == Folder::withSettings)
            EXPECT_EQ(readJsonObject(file), (QJsonObject{{QStringLiteral("k"), true}}));
    }
}

// What is put at the settings path, and whether it appears before the instance starts or after a
// good write.
struct NotAFileCase {
    const char* name;
    enum Kind { fifo, linkToSettings, folder, linkLoop } kind;
    bool appearsWhileRunning;
};
void PrintTo(const NotAFileCase& c, std::ostream* os) { *os << c.name; }

class DefaultsNotAFileTest : public ::testing::TestWithParam<NotAFileCase> {};

// Only a plain file is read; anything else at the path is kept aside at the next write, never opened
// for long, never followed, and never a reason to block.
TEST_P(DefaultsNotAFileTest, IsKeptAsideNeitherFollowedNorWaitedOn)
{
    const NotAFileCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(domainName + QStringLiteral(".json"));
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere.json"));
    const QByteArray elsewhereText = R"({"elsewhere": true})";
    writeFile(elsewhere, elsewhereText);

    // The settings path is cleared first, so the planted entry replaces a file written while
    // running.
    const auto plant = [&] {
        QFile::remove(file);
        switch (c.kind) {
        case NotAFileCase::fifo:
            ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
            break;
        case NotAFileCase::linkToSettings:
            ASSERT_TRUE(QFile::link(elsewhere, file));
            break;
        case NotAFileCase::folder:
            ASSERT_TRUE(QDir().mkpath(file));
            break;
        case NotAFileCase::linkLoop:
            // A link pointing at itself, so any attempt to follow it fails with a loop error.
            ASSERT_EQ(::symlink(QFile::encodeName(file).constData(), QFile::encodeName(file).constData()), 0);
            break;
        }
    };

    // Run away from the test thread, so that a read blocking on the FIFO fails the test instead of hanging it.
    std::unique_ptr<DefaultsDomain> domain;
    // Runs `step` on a thread of its own for up to 10 s; if it is still running, the FIFO is
    // opened for writing to release a blocked open, and the result is false.
    const auto finishes = [&](const std::function<void()>& step) {
        std::unique_ptr<QThread> thread(QThread::create(step));
        thread->start();
        if (thread->wait(QDeadlineTimer(10000)))
            return true;
        // Let the blocked read go: a writer opening the FIFO releases it.
        const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
        thread->wait();
        return false;
    };
    if (!c.appearsWhileRunning)
        plant();
    // Even the constructor runs on the watched thread, since it may read the file at once.
    ASSERT_TRUE(finishes([&] { domain = std::make_unique<DefaultsDomain>(domainName, dir.path()); })) << "blocked at start";
    // A good file is written and read first, and only then replaced by the planted entry.
    if (c.appearsWhileRunning) {
        ASSERT_TRUE(domain->setObject(QStringLiteral("old"), qlonglong(1)));
        plant();
    }
    QVariant read;
    ASSERT_TRUE(finishes([&] { read = domain->object(QStringLiteral("elsewhere")); })) << "blocked while running";
    // "elsewhere" exists only in the link's target, so reading it back would mean the link was
    // followed.
    EXPECT_FALSE(read.isValid()) << "the link was followed";
    // Unlike a broken plain file, an entry that is not a plain file makes earlier values disappear
    // from reads.
    EXPECT_FALSE(domain->object(QStringLiteral("old")).isValid());

    bool wrote = false;
    ASSERT_TRUE(finishes([&] { wrote = domain->setObject(QStringLiteral("new"), true); })) << "blocked on write";
    EXPECT_TRUE(wrote);
    // System entries are listed too, so a FIFO set aside is found as well as a folder or a link.
    const QStringList aside = QDir(dir.path()).entryList({domainName + QStringLiteral(".json.unreadable-*")},
                                                        QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    ASSERT_EQ(aside.size(), 1) << "what was at the path is kept";
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(dir.filePath(aside.front())).constData(), &st), 0);
    // lstat does not follow links, so a link set aside is seen as a link rather than as its
    // target.
    EXPECT_FALSE(S_ISREG(st.st_mode)) << "kept as it was";
    ASSERT_EQ(::lstat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The new file holds only the new key; nothing from the link's target or the old file is
    // carried over.
    EXPECT_EQ(readJsonObject(file), (QJsonObject{{QStringLiteral("new"), true}}));
    QFile target(elsewhere);
    ASSERT_TRUE(target.open(QIODevice::ReadOnly));
    EXPECT_EQ(target.readAll(), elsewhereText) << "a link's target is never written";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DefaultsNotAFileTest,
    ::testing::Values(NotAFileCase{"FifoAtStart", NotAFileCase::fifo, false},
                      NotAFileCase{"FifoWhileRunning", NotAFileCase::fifo, true},
                      NotAFileCase{"LinkAtStart", NotAFileCase::linkToSettings, false},
                      NotAFileCase{"LinkWhileRunning", NotAFileCase::linkToSettings, true},
                      NotAFileCase{"FolderAtStart", NotAFileCase::folder, false},
                      NotAFileCase{"LinkLoopWhileRunning", NotAFileCase::linkLoop, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A link planted at the lock's path must not be followed: opening the lock must not create the
// file the link points to.
TEST_F(DefaultsTest, TheLockFileIsNotFollowed)
{
    const QString lock = dir.filePath(QStringLiteral(".") + domainName + QStringLiteral(".lock"));
    const QString target = dir.filePath(QStringLiteral("created-through-the-link"));
    ASSERT_TRUE(QFile::link(target, lock));
    auto domain = open();
    EXPECT_TRUE(domain->setObject(QStringLiteral("k"), true));
    EXPECT_FALSE(QFileInfo::exists(target));
}

#ifdef DEFAULTS_WRITER
// DEFAULTS_WRITER holds the path of a helper program that writes into the same folder and domain
// from another process.
class DefaultsOtherProcessTest : public DefaultsTest {
protected:
    // Runs the writer helper and waits for it; true when it exited cleanly.
    bool runWriter(const QStringList& args)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The helper gets the folder and the domain, then either a key and a JSON value or a
        // prefix, a value and a count.
        process.start(QStringLiteral(DEFAULTS_WRITER), QStringList{dir.path(), domainName} + args);
        // Succeeds only on a normal exit with code 0 within 30 s.
        return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
};

TEST_F(DefaultsOtherProcessTest, WritesFromAnotherProcessAreSeenAndSignalled)
{
    auto domain = open();
    ASSERT_TRUE(domain->setObject(QStringLiteral("mine"), true));
    QSignalSpy spy(domain.get(), &DefaultsDomain::changed);

    ASSERT_TRUE(runWriter({QStringLiteral("theirs"), QStringLiteral("{\"$data\": \"AP8=\"}")}));
    // The helper's "$data" value comes back as bytes through the same decoding this process uses.
    EXPECT_EQ(domain->object(QStringLiteral("theirs")), QVariant(QByteArray("\x00\xff", 2))) << "read straight from disk";
    EXPECT_EQ(domain->object(QStringLiteral("mine")), QVariant(true)) << "the other process kept our key";

    ASSERT_TRUE(runWriter({QStringLiteral("later"), QStringLiteral("2.5")}));
    // The second change must also reach this instance as a `changed` signal through its watcher.
    ASSERT_TRUE(spy.wait(waitMs));
    EXPECT_EQ(domain->object(QStringLiteral("later")), QVariant(2.5));
}

TEST_F(DefaultsOtherProcessTest, ConcurrentProcessesLoseNothing)
{
    constexpr int perWriter = 30;
    auto domain = open();
    std::vector<std::unique_ptr<QProcess>> processes;
    // Three helpers each write 30 keys under their own prefix, while this process writes its own
    // 30 "s" keys at the same time.
    for (const char* prefix : {"p", "q", "r"}) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QStringLiteral(DEFAULTS_WRITER), {dir.path(), domainName, QString::fromLatin1(prefix),
                                                        QStringLiteral("true"), QString::number(perWriter)});
        processes.push_back(std::move(process));
    }
    // Writing from here at the same time too.
    for (int i = 0; i < perWriter; ++i)
        ASSERT_TRUE(domain->setObject(QStringLiteral("s%1").arg(i), true));
    for (auto& process : processes) {
        ASSERT_TRUE(process->waitForFinished(30000));
        EXPECT_EQ(process->exitCode(), 0);
    }
    // 4 × 30 = 120 keys when no writer replaced the file with a copy missing the others' keys.
    EXPECT_EQ(readJsonObject(filePath()).size(), 4 * perWriter);
    for (const char* prefix : {"p", "q", "r", "s"})
        for (int i = 0; i < perWriter; ++i)
            EXPECT_EQ(domain->object(QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(i)), QVariant(true))
                << prefix << i;
}
#endif

} // namespace
