/*
 * Tests atomic file writing, stale-temporary cleanup and bounded plain-file reading.
 * writeFileAtomically writes a hidden temporary named from a stem plus six characters, fsyncs it
 * when asked, and leaves only the target behind. removeStaleTemporaries, which DefaultsDomain's
 * constructor also triggers, removes old temporaries that a killed writer left. readPlainFile
 * reads only regular files within a size cap and must not block on a FIFO. fsyncedPaths lists the
 * paths fsynced since the last clearFsyncedPaths, so each check clears it just before the write it
 * inspects.
 */
#include "FsyncRecorder.h"

#include "platform/AtomicFile.h"
#include "platform/Defaults.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using platform::Sync;
using testing_support::clearFsyncedPaths;
using testing_support::fsyncedPaths;

namespace {

QStringList entriesOf(const QString& directory)
{
    // Hidden entries are included, so a temporary left beside the target would show up; . and ..
    // are not.
    return QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as an empty array, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void makeFile(const QString& path, const QByteArray& bytes = "x")
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Opening with Truncate means an existing file is replaced, not appended to.
    ASSERT_EQ(file.write(bytes), bytes.size());
}

bool present(const QString& path)
{
    struct stat st {};
    // lstat does not follow links, so a symlink counts as present even if its target is gone.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Dates the entry itself (not a link's target) `seconds` into the past.
void age(const QString& path, int seconds)
{
    // Access and modification times are both set to now minus `seconds`, with zero nanoseconds.
    const timespec then{::time(nullptr) - seconds, 0};
    const timespec times[2]{then, then};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

} // namespace

// Settings must be on the disk before they replace the old file; a reply read at once need not be.
TEST(AtomicFileTest, OnlyWritesThatAskForItAreSynced)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString synced = dir.filePath(QStringLiteral("synced.json"));
    const QString unsynced = dir.filePath(QStringLiteral("unsynced.json"));

    clearFsyncedPaths();
    // The default mode fsyncs exactly one path: the temporary, named "." + target name + ".", not
    // the target itself.
    ASSERT_TRUE(platform::writeFileAtomically(synced, "{}"));
    const QStringList afterSynced = fsyncedPaths();
    ASSERT_EQ(afterSynced.size(), 1);
    EXPECT_TRUE(QFileInfo(afterSynced.front()).fileName().startsWith(QStringLiteral(".synced.json.")))
        << afterSynced.front().toStdString();

    clearFsyncedPaths();
    // With Sync::no, nothing is fsynced, yet the contents still reach the target.
    ASSERT_TRUE(platform::writeFileAtomically(unsynced, "{}", Sync::no));
    EXPECT_EQ(fsyncedPaths(), QStringList());
    EXPECT_EQ(contentsOf(unsynced), QByteArray("{}"));

    // A settings domain keeps asking for it.
    platform::DefaultsDomain domain(QStringLiteral("com.orvel.Lumivo.synced"), dir.path());
    clearFsyncedPaths();
    ASSERT_TRUE(domain.setObject(QStringLiteral("k"), true));
    const QStringList afterSettings = fsyncedPaths();
    ASSERT_EQ(afterSettings.size(), 1);
    EXPECT_TRUE(QFileInfo(afterSettings.front()).fileName().startsWith(QStringLiteral(".com.orvel.Lumivo.synced.json.")))
        << afterSettings.front().toStdString();
}

TEST(AtomicFileTest, TheTemporaryTakesTheGivenStemAndIsGoneAfterwards)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    clearFsyncedPaths();
    // The stem replaces the target-derived prefix, so nothing of the target's name appears in the
    // temporary.
    ASSERT_TRUE(platform::writeFileAtomically(dir.filePath(QStringLiteral("reply-SECRET.json")), "{}", Sync::beforeRename,
                                              QStringLiteral(".stem-")));
    const QStringList seen = fsyncedPaths();
    ASSERT_EQ(seen.size(), 1);
    const QString temporary = QFileInfo(seen.front()).fileName();
    EXPECT_TRUE(temporary.startsWith(QStringLiteral(".stem-"))) << temporary.toStdString();
    // The stem ".stem-" has 6 characters, so the name must be 12 characters long: stem plus six.
    EXPECT_EQ(temporary.size(), qsizetype(QStringLiteral(".stem-").size() + 6));
    EXPECT_FALSE(temporary.contains(QStringLiteral("SECRET")));
    EXPECT_EQ(entriesOf(dir.path()), QStringList{QStringLiteral("reply-SECRET.json")});
}

// A writer killed between creating its temporary and renaming it leaves the temporary behind.
TEST(AtomicFileTest, StaleTemporariesOfOursAreRemovedAndNothingElse)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString stem = QStringLiteral(".domain.json.");
    const QString outside = dir.filePath(QStringLiteral("outside/target"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("outside"))));
    makeFile(outside);
    // The link's target is aged too, so it is as old as the link. The end of the test checks that
    // its contents survive.
    age(outside, 3600);

    struct Case {
        const char* name;
        int ageSeconds;
        bool removed;
        enum { file, link, folder, otherOwner } kind = file;
    };
    // Only regular files named with the stem plus exactly six letters or digits, and old enough,
    // are removed. The cutoff lies between the 5 seconds of the kept file and the 66 seconds of
    // the removed one. Links, folders, other suffix lengths, hyphens and extra suffixes are kept.
    std::vector<Case> cases{
        {".domain.json.AbC123", 120, true},
        {".domain.json.Xy9876", 61 + 5, true},
        {".domain.json.fresh1", 5, false}, // may still be on its way to its rename
        {".domain.json.link01", 120, false, Case::link},
        {".domain.json.dir001", 120, false, Case::folder},
        {"domain.json", 120, false},
        {"domain.json.unreadable-1700000000", 120, false},
        {".domain.lock", 120, false},
        {".other.json.AbC123", 120, false},
        // Names of the stem that no writer of ours makes: another program's files.
        {".domain.json.AbC123.bak", 120, false},
        {".domain.json.AbC12", 120, false},
        {".domain.json.AbC-23", 120, false},
    };
    // Only root can chown to another user, so the case of a file owned by someone else is added
    // only then, and that file is kept.
    if (::geteuid() == 0)
        cases.push_back({".domain.json.theirs", 120, false, Case::otherOwner});

    for (const Case& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        switch (c.kind) {
        case Case::file:
            makeFile(path);
            break;
        case Case::link:
            ASSERT_TRUE(QFile::link(outside, path));
            break;
        case Case::folder:
            ASSERT_TRUE(QDir().mkpath(path));
            break;
        case Case::otherOwner:
            makeFile(path);
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 4242, 4242), 0);
            break;
        }
        age(path, c.ageSeconds);
    }

    int expected = 0;
    for (const Case& c : cases)
        expected += c.removed ? 1 : 0;
    // The return value is the number removed; here it is 2.
    EXPECT_EQ(platform::removeStaleTemporaries(dir.path(), stem), expected);
    for (const Case& c : cases)
        EXPECT_EQ(present(dir.filePath(QString::fromLatin1(c.name))), !c.removed) << c.name;
    EXPECT_EQ(contentsOf(outside), QByteArray("x")) << "a link's target is never touched";
}

// Opening a domain clears what an earlier run of a settings writer left in its folder: every temporary
// of the domain while no writer holds the domain's lock (a start right after a kill -9 too), only the
// older ones while one does; never a file of another name.
TEST(AtomicFileTest, OpeningADomainClearsItsStaleTemporaries)
{
    for (const bool writerHoldsTheLock : {false, true}) {
        SCOPED_TRACE(writerHoldsTheLock ? "a writer holds the lock" : "no writer");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString name = QStringLiteral("com.orvel.Lumivo.stale");
        const QString old = dir.filePath(QStringLiteral(".") + name + QStringLiteral(".json.Q1w2E3"));
        const QString fresh = dir.filePath(QStringLiteral(".") + name + QStringLiteral(".json.R4t5Y6"));
        const QString anotherPrograms = dir.filePath(QStringLiteral(".") + name + QStringLiteral(".json.R4t5Y6.swp"));
        makeFile(old, "{\"half\":");
        age(old, 600);
        makeFile(fresh, "{\"half\":");
        makeFile(anotherPrograms);
        age(anotherPrograms, 600);
        // An flock of another open file conflicts with the domain's own, as another process's would.
        const int lock = ::open(QFile::encodeName(dir.filePath(QStringLiteral(".") + name + QStringLiteral(".lock"))).constData(),
                                O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(lock, 0);
        if (writerHoldsTheLock)
            ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
        {
            // Constructing the domain runs the sweep. Without the lock held, even the fresh
            // temporary goes; with it held, only the one aged 600 seconds does.
            platform::DefaultsDomain domain(name, dir.path());
            EXPECT_FALSE(QFileInfo::exists(old));
            EXPECT_EQ(QFileInfo::exists(fresh), writerHoldsTheLock) << "a writer holding the lock may be about to rename it";
            EXPECT_TRUE(QFileInfo::exists(anotherPrograms));
        }
        ::close(lock);
    }
}

namespace {

// Runs `step` on a thread of its own; false when it has not returned within a few seconds (a FIFO held
// it), after releasing it.
bool returnsSoon(const std::function<void()>& step, const QString& fifo)
{
    std::atomic<bool> done{false};
    std::thread thread([&] {
        step();
        done = true;
    });
    // Polls every 10 ms up to 500 times, about five seconds, before treating the step as held.
    for (int i = 0; i < 500 && !done; ++i)
        ::usleep(10000);
    const bool returned = done;
    if (!returned) {
        // A reader blocked opening the FIFO is released when a writer opens it. With O_NONBLOCK
        // and no reader, the open simply fails, which is ignored.
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    // Joined in both outcomes so the thread never outlives the captured `done` and `step`.
    thread.join();
    return returned;
}

} // namespace

TEST(AtomicFileTest, APlainFileIsReadWholeAndNothingElseIsReadOrWaitedOn)
{
    using Outcome = platform::PlainFile::Outcome;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString plain = dir.filePath(QStringLiteral("plain"));
    makeFile(plain, "0123456789");
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(plain, link));
    const QString sparse = dir.filePath(QStringLiteral("sparse"));
    makeFile(sparse, "");
    // The file is 4 GiB in size but sparse. The cap is compared against this size, without the
    // file taking space.
    ASSERT_EQ(::truncate(QFile::encodeName(sparse).constData(), 4LL << 30), 0); // 4 GB, no blocks

    struct Case {
        const char* name;
        QString path;
        qint64 cap;
        Outcome outcome;
        QByteArray bytes;
    };
    // The cap is inclusive: 10 bytes pass a cap of 10, and a cap of 9 gives tooLarge. A path below
    // a regular file counts as absent. A symlink to the plain file is notPlain, so links are not
    // followed. The sparse file is tooLarge against a 4 MiB cap, 4 << 20 bytes.
    for (const Case& c : {Case{"plain", plain, 10, Outcome::read, "0123456789"},
                          Case{"one byte over the cap", plain, 9, Outcome::tooLarge, {}},
                          Case{"missing", dir.filePath(QStringLiteral("missing")), 10, Outcome::absent, {}},
                          Case{"below a file", plain + QStringLiteral("/below"), 10, Outcome::absent, {}},
                          Case{"FIFO", fifo, 10, Outcome::notPlain, {}},
                          Case{"link", link, 10, Outcome::notPlain, {}},
                          Case{"folder", dir.path(), 10, Outcome::notPlain, {}},
                          Case{"sparse 4 GB", sparse, 4 << 20, Outcome::tooLarge, {}}}) {
        SCOPED_TRACE(c.name);
        platform::PlainFile file;
        // Each read runs through returnsSoon with the FIFO as its release, so a read that blocks
        // fails the test instead of hanging it.
        ASSERT_TRUE(returnsSoon([&] { file = platform::readPlainFile(c.path, c.cap); }, fifo)) << "it waited";
        EXPECT_EQ(file.outcome, c.outcome);
        EXPECT_EQ(file.bytes, c.bytes);
    }
}
