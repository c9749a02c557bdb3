#pragma once

#include <QFile>
#include <QString>
#include <QThread>

#include <fcntl.h>
#include <functional>
#include <linux/capability.h>
#include <memory>
#include <sys/syscall.h>
#include <unistd.h>

namespace testing_support {

// Runs `fn` on a thread of its own to which file permissions apply even when the tests run as root
// (it gives up the capabilities that let root pass them). False when `unreadable` (a file or folder) can
// still be read there.
inline bool asOrdinaryUser(const QString& unreadable, const std::function<void()>& fn)
{
    bool applies = false;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        if (::geteuid() == 0) {
            __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
            __user_cap_data_struct data[2]{};
            if (::syscall(SYS_capget, &header, data) != 0)
                return;
            for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
                data[cap / 32].effective &= ~(1u << (cap % 32));
            if (::syscall(SYS_capset, &header, data) != 0)
                return;
        }
        const int fd = ::open(QFile::encodeName(unreadable).constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return;
        }
        applies = true;
        fn();
    }));
    thread->start();
    thread->wait();
    return applies;
}

} // namespace testing_support
