#pragma once

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testing_support {

// Makes a settings file refuse writes as long as it lives, the way a user's `chattr +i` does: the file is made
// immutable where that is allowed (root), else its folder is made read-only. `applies` is false when neither
// works here.
class UnwritableSettings {
public:
    explicit UnwritableSettings(const QString& file) : m_file(file), m_folder(QFileInfo(file).absolutePath())
    {
        if (::geteuid() == 0) {
            const int fd = ::open(QFile::encodeName(m_file).constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return;
            int flags = 0;
            if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                const int immutable = flags | FS_IMMUTABLE_FL;
                m_immutable = ::ioctl(fd, FS_IOC_SETFLAGS, &immutable) == 0;
            }
            ::close(fd);
            applies = m_immutable;
            return;
        }
        m_readOnly = ::chmod(QFile::encodeName(m_folder).constData(), 0500) == 0;
        applies = m_readOnly;
    }
    ~UnwritableSettings() { release(); }
    void release()
    {
        if (m_immutable) {
            const int fd = ::open(QFile::encodeName(m_file).constData(), O_RDONLY | O_CLOEXEC);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0)
                ::close(fd);
            m_immutable = false;
        }
        if (m_readOnly) {
            ::chmod(QFile::encodeName(m_folder).constData(), 0700);
            m_readOnly = false;
        }
    }
    bool applies = false;

private:
    QString m_file;
    QString m_folder;
    bool m_immutable = false;
    bool m_readOnly = false;
};

} // namespace testing_support
