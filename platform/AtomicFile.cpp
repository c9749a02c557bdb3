/*
 * Writes files by renaming a private temporary over the target, reads regular files without
 * following links or blocking, and clears away temporaries that killed writers left behind. The
 * temporary's name is the link between writer and cleaner: `writeFileAtomically` names it with a
 * stem plus the six characters `mkostemp` picks, and `removeStaleTemporaries` matches exactly that
 * shape before `removeStaleFiles` checks type, owner and age.
 */
#include "platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool writeFileAtomically(const QString& path, const QByteArray& bytes, Sync sync, const QString& temporaryStem)
{
    const QFileInfo info(path);
    // For "/x/settings.json" the default stem is ".settings.json.", giving a template such as
    // "/x/.settings.json.XXXXXX".
    const QString stem = temporaryStem.isEmpty() ? QStringLiteral(".") + info.fileName() + QStringLiteral(".") : temporaryStem;
    QByteArray tmpl = QFile::encodeName(info.absolutePath() + QLatin1Char('/') + stem + QStringLiteral("XXXXXX"));
    // `mkostemp` replaces the XXXXXX in `tmpl` in place, so `tmpl` then names the temporary for
    // the later rename or unlink.
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC); // created 0600
    if (fd < 0)
        return false;
    // The first failure is the one the caller hears of (a full disk, say), not what the clean-up met.
    int error = 0;
    // Records only the first failure's errno, or EIO if errno was 0, and passes `done` through.
    const auto step = [&error](bool done) {
        if (!done && error == 0)
            error = errno ? errno : EIO;
        return done;
    };
    bool ok = step(::fchmod(fd, 0600) == 0);
    qint64 written = 0;
    while (ok && written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        // An interrupted write is retried and counts nothing.
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = ENOSPC; // a regular file takes no more: the disk is full
        ok = step(n > 0);
        written += n > 0 ? n : 0;
    }
    if (sync == Sync::beforeRename)
        ok = ok && step(::fsync(fd) == 0);
    // `step(close)` is evaluated before `&& ok`, so the descriptor is closed even after a failed
    // write.
    ok = step(::close(fd) == 0) && ok;
    // `rename` replaces the directory entry itself, so a link at `path` is replaced, not written
    // through.
    ok = ok && step(::rename(tmpl.constData(), QFile::encodeName(path).constData()) == 0);
    if (!ok) {
        ::unlink(tmpl.constData());
        // The unlink may change errno, so the first failure's code is put back.
        errno = error;
    }
    return ok;
}

PlainFile readPlainFile(const QString& path, qint64 maxBytes, struct stat* opened)
{
    using Outcome = PlainFile::Outcome;
    // `O_NOFOLLOW` makes a final-component link fail with ELOOP (reported as `notPlain`), and
    // `O_NONBLOCK` keeps the open of a FIFO from waiting for a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            return {Outcome::absent, {}, error, 0};
        if (error == ELOOP)
            return {Outcome::notPlain, {}, error, 0};
        return {Outcome::failed, {}, error, 0};
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return {Outcome::failed, {}, error, 0};
    }
    // This is filled before the type and size checks, so callers get it for `notPlain` and
    // `tooLarge` too.
    if (opened)
        *opened = st;
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return {Outcome::notPlain, {}, 0, 0};
    }
    // The size is checked before any read, so a large file costs no reading.
    if (qint64(st.st_size) > maxBytes) {
        ::close(fd);
        return {Outcome::tooLarge, {}, 0, qint64(st.st_size)};
    }
    QByteArray bytes;
    bytes.reserve(qsizetype(st.st_size));
    char buffer[64 * 1024];
    for (;;) {
        // One byte past the cap tells a file that grew while it was read.
        const qint64 room = maxBytes + 1 - bytes.size();
        const ssize_t n = ::read(fd, buffer, size_t(std::min<qint64>(qint64(sizeof buffer), room)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return {Outcome::failed, {}, error, 0};
        }
        if (n == 0)
            break;
        bytes.append(buffer, n);
        if (bytes.size() > maxBytes) {
            ::close(fd);
            return {Outcome::tooLarge, {}, 0, bytes.size()};
        }
    }
    ::close(fd);
    return {Outcome::read, bytes, 0, 0};
}

int removeStaleTemporaries(const QString& directory, const QString& temporaryStem, std::chrono::seconds age)
{
    if (temporaryStem.isEmpty())
        return 0;
    const QByteArray stem = QFile::encodeName(temporaryStem);
    // Exactly the names writeFileAtomically makes: the stem and mkostemp's six letters or digits.
    return removeStaleFiles(
        directory,
        [&stem](const QByteArray& name) {
            // With stem ".a.", the name ".a.k3Xz9Q" matches: 3 + 6 characters, the last six all
            // letters or digits.
            return name.size() == stem.size() + 6 && name.startsWith(stem)
                && std::all_of(name.cbegin() + stem.size(), name.cend(), [](char c) { return std::isalnum(uchar(c)); });
        },
        age);
}

int removeStaleFiles(const QString& directory, const std::function<bool(const QByteArray& name)>& matches, std::chrono::seconds age)
{
    const int dirFd = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return 0;
    }
    // Files modified at or after this time are treated as possibly still being written.
    const time_t before = ::time(nullptr) - time_t(age.count());
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (!matches(QByteArray(entry->d_name)))
            continue;
        // Only our own plain files: never a link, a folder, or what another user put in a shared folder.
        struct stat st {};
        // `AT_SYMLINK_NOFOLLOW` inspects the entry itself; with `age` 0 the time test is skipped.
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)
            || st.st_uid != ::geteuid() || (age.count() > 0 && st.st_mtime >= before))
            continue;
        // Unlinks relative to the already opened directory, so the files checked are the ones
        // removed even if `directory` is renamed meanwhile.
        if (::unlinkat(dirFd, entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir); // closes dirFd too
    return removed;
}

} // namespace platform
