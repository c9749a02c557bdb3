#pragma once

#include <QStringList>

namespace testing_support {

// The paths of the files fsynced by any thread of this test program since the last clear.
// A program that uses this links FsyncRecorder.cpp, which stands in for the C library's fsync.
QStringList fsyncedPaths();
void clearFsyncedPaths();

} // namespace testing_support
