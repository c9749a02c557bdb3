#include "FsyncRecorder.h"

#include <QFile>

#include <cstdio>
#include <dlfcn.h>
#include <mutex>
#include <unistd.h>

namespace {

std::mutex& mutex()
{
    static std::mutex m;
    return m;
}

QStringList& paths()
{
    static QStringList list;
    return list;
}

} // namespace

namespace testing_support {

QStringList fsyncedPaths()
{
    std::lock_guard lock(mutex());
    return paths();
}

void clearFsyncedPaths()
{
    std::lock_guard lock(mutex());
    paths().clear();
}

} // namespace testing_support

// Calls to fsync from the program's own code land here first; the C library still does the work.
extern "C" int fsync(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    {
        std::lock_guard lock(mutex());
        paths().append(n > 0 ? QFile::decodeName(QByteArray(target, n)) : QStringLiteral("fd %1").arg(fd));
    }
    using Fsync = int (*)(int);
    static const auto real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    return real(fd);
}
