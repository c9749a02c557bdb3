#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// Writes `bytes` to a new private file (mode 0600) beside `path` and renames it onto `path`, so that
// readers see the old or the new content whole, and a file or link already at `path` is replaced,
// never written through. False when any step failed (nothing is left behind then).
bool writeFileAtomically(const QString& path, const QByteArray& bytes);

} // namespace platform
