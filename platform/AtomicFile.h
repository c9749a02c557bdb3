#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <sys/stat.h>

namespace platform {

// Whether the content is on the disk before the rename makes it visible. Settings must survive a
// crash; a file that is read at once and deleted need not pay for it.
enum class Sync { beforeRename, no };

// Writes `bytes` to a new private file (mode 0600) beside `path` and renames it onto `path`, so that
// readers see the old or the new content whole, and a file or link already at `path` is replaced,
// never written through. The new file is named `temporaryStem` and six random characters; by default
// the stem is "." + the file's name + ".". False when any step failed (nothing is left behind then), with
// errno saying why (ENOSPC for a full disk).
bool writeFileAtomically(const QString& path, const QByteArray& bytes, Sync sync = Sync::beforeRename,
                         const QString& temporaryStem = QString());

// Removes what writers killed mid-write left in `directory`: regular files named as writeFileAtomically
// names its temporaries (`temporaryStem` and six letters or digits), owned by this user and unchanged
// for longer than `age` (any, for 0: the caller knows no writer is on its way). Returns how many went.
int removeStaleTemporaries(const QString& directory, const QString& temporaryStem,
                           std::chrono::seconds age = std::chrono::minutes(1));

// What `readPlainFile` found at a path.
struct PlainFile {
    enum class Outcome { read, absent, notPlain, tooLarge, failed } outcome = Outcome::absent;
    QByteArray bytes; // for `read`
    int error = 0;    // errno, for `failed`
    qint64 size = 0;  // for `tooLarge`: the size seen
};

// Reads the plain file at `path` whole, if it holds at most `maxBytes`. Never follows a link and never
// waits: the entry is opened without blocking and checked on the opened file, so a FIFO or device put
// in its place is `notPlain`, and a file larger than `maxBytes` (or growing past it while read) is
// `tooLarge`, read no further. With `opened`, the opened file's status goes there (when it could be taken).
PlainFile readPlainFile(const QString& path, qint64 maxBytes, struct stat* opened = nullptr);

// The same for regular files of this user whose names `matches` accepts.
int removeStaleFiles(const QString& directory, const std::function<bool(const QByteArray& name)>& matches,
                     std::chrono::seconds age = std::chrono::minutes(1));

} // namespace platform
