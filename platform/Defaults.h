#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <mutex>
#include <sys/types.h>

class QSocketNotifier;

namespace platform {

// One defaults domain: typed values under text keys, kept as one JSON document at
// $XDG_CONFIG_HOME/lumivo/<name>.json (0700 directory, 0600 file, replaced atomically).
//
// Values keep their JSON types: bool, integer (qlonglong), double, QString, QVariantList,
// QVariantMap, and data (QByteArray), which the file holds as {"$data": "<base64>"}.
// JSON has one kind of number: a double without a fraction part (1.0) reads back as an integer,
// so readers of numbers accept both.
// Reads come from memory. The folder is watched, and a read first takes the watch's pending notices
// (without touching the disk), so another process's finished write shows at the next read;
// `changed` is emitted after every write, ours or another process's. Writes that change nothing are
// not made.
// Nothing stored is ever lost to a write: while the file cannot be read (the folder is unreadable, say),
// reads answer what was last read and writes are refused. A plain file that does not read as settings
// (another program may be rewriting it in place) is read again for a moment; if it stays so, reads
// answer what was last read and it is read again at its next change. A write then waits a while for
// it, and only a file that is still not settings (or is not a plain file at all) is kept aside under a
// new name, with the values last read written in its place.
// A file larger than `maxFileBytes` is not read: it counts as a file that is not settings (what was
// last read stays, with one log line, and the next write keeps it aside), without the wait.
// A process that only reads another program's settings (the widget) makes every domain read-only
// first: nothing in the folder is then created, changed or removed, and its cap is `readOnlyMaxBytes`.
// A write that is refused says why through `lastWriteFailure`.
// Safe to use from any thread.
class DefaultsDomain : public QObject {
    Q_OBJECT
public:
    static constexpr const char* standardName = "com.orvel.Lumivo";
    static constexpr const char* appGroupName = "T7QKW3ZP2X.group.com.orvel.Lumivo";
    // Far above any real settings file.
    static constexpr qint64 maxFileBytes = 16 * 1024 * 1024;
    static constexpr qint64 readOnlyMaxBytes = 4 * 1024 * 1024;
    // How long a write waits for a file that another program is still writing.
    static constexpr std::chrono::milliseconds writerWait{2000};

    // Makes every domain of this process read-only (call before the first domain is made): writes
    // are refused, and the folder is neither made, nor given its mode, nor cleaned.
    static void setReadOnlyProcess(bool readOnly);
    static bool isReadOnlyProcess();

    // `directory` empty means $XDG_CONFIG_HOME/lumivo (or ~/.config/lumivo).
    explicit DefaultsDomain(QString name, QString directory = QString(), QObject* parent = nullptr);
    ~DefaultsDomain() override;

    // The process's shared instance of a domain.
    static DefaultsDomain& named(const QString& name);
    static DefaultsDomain& standard() { return named(QString::fromLatin1(standardName)); }
    static DefaultsDomain& appGroup() { return named(QString::fromLatin1(appGroupName)); }
    static QString defaultDirectory();

    const QString& name() const { return m_name; }
    QString filePath() const;

    // The stored value, else the registered default, else an invalid QVariant.
    QVariant object(const QString& key) const;
    // The stored value only.
    QVariant storedObject(const QString& key) const;
    bool hasStoredObject(const QString& key) const { return storedObject(key).isValid(); }
    // Stores `value` (an invalid QVariant removes the key). Returns false when the file could not be written.
    bool setObject(const QString& key, const QVariant& value);
    bool removeObject(const QString& key) { return setObject(key, QVariant()); }
    // Changes stored values in one step that no other writer, in this process or another, can interleave
    // with: `change` gets the values as stored now and returns whether to write them back.
    // Returns false when the file could not be written.
    bool update(const std::function<bool(QVariantMap& values)>& change);
    // Why this thread's last refused write (`setObject` or `update` answering false) was refused, in
    // words that follow "could not be saved: " ("no space left on device"); empty after one that went through.
    static QString lastWriteFailure();
    // Writes another file of the settings folder as a domain writes its own (whole, atomically, refused
    // while `setWriteErrorForTesting` says so); false with `lastWriteFailure` saying why.
    static bool writeFile(const QString& path, const QByteArray& bytes);
    // An errno in the words of `lastWriteFailure`, for a step before such a write that failed.
    static QString failureText(int error);
    // While not 0, every write of the process fails as the disk would with this errno (ENOSPC, say). For tests.
    static void setWriteErrorForTesting(int error);

    // Defaults that answer reads while nothing is stored; kept in memory only, never written.
    void registerDefaults(const QVariantMap& values);
    bool isRegistered(const QString& key) const;

    // Forgets registered defaults and removes the file. For tests.
    void resetForTesting();

    // The JSON form of a value as the file holds it, and back.
    static QJsonValue toJson(const QVariant& value);
    static QVariant fromJson(const QJsonValue& value);

Q_SIGNALS:
    void changed();

private:
    // The lock every write of the domain holds, in every process.
    QString lockPath() const;
    // What is at the file's path, as lstat saw it.
    enum class FileKind { unknown, absent, regular, other, failed };
    struct Stamp {
        FileKind kind = FileKind::unknown;
        int error = 0; // for `failed`
        dev_t device = 0;
        ino_t inode = 0;
        qint64 mtimeNs = 0;
        qint64 ctimeNs = 0;
        qint64 size = 0;
        bool operator==(const Stamp&) const = default;
    };
    struct Loaded;

    Stamp currentStamp() const;
    // Reads the file once, taking its stamp as it is read.
    Loaded loadOnce(Stamp& stamp) const;
    // Takes in what a read found; with `announce`, emits `changed` (queued) when the values differ.
    void acceptLocked(const Loaded& loaded, const Stamp& stamp, bool announce) const;
    // Before a write: waits a bounded while for a plain file that does not read as settings and is
    // still being written, reading it again.
    void waitForWriterLocked() const;
    // Re-reads the file when it changed on disk (or always, with `force`); with `announce`, emits
    // `changed` (queued) when the values differ.
    void refreshLocked(bool announce = true, bool force = false) const;
    // False with `lastWriteFailure` set when it could not be written.
    bool writeLocked(const QVariantMap& values);
    // Whether the file may have changed since it was last read: the folder watch's notices are taken
    // (never waiting); without a watch, always.
    bool mayHaveChangedLocked() const;
    // Reads the file again when it may have changed.
    void catchUpLocked() const;
    void startWatching() const;
    void onWatchNotice();

    QString m_name;
    QString m_directory;
    mutable std::recursive_mutex m_mutex;
    mutable QVariantMap m_values;
    mutable Stamp m_stamp;
    mutable bool m_unreadable = false; // what is at the path is not settings: kept aside at the next write
    mutable Stamp m_warnedTooLarge; // the oversized file last reported, so each is reported once
    mutable bool m_tooLarge = false; // what is at the path is over the cap: kept aside at the next write, not waited for
    mutable bool m_cannotRead = false; // the file could not be read: nothing is written until it can
    mutable QString m_readFailure; // why, for `lastWriteFailure`
    QVariantMap m_registered;
    // The folder's inotify watch; -1 while there is none (then every read looks at the file).
    mutable int m_watchFd = -1;
    mutable int m_watch = -1;
    mutable QSocketNotifier* m_notifier = nullptr;
};

} // namespace platform
