#pragma once

#include <QString>

namespace platform::paths {

// The user's state directory for Lumivo ($XDG_STATE_HOME/lumivo, or ~/.local/state/lumivo), made 0700
// on first use; empty when it cannot be made.
QString stateDirectory();
// The user's XDG autostart directory ($XDG_CONFIG_HOME/autostart).
QString autostartDirectory();

} // namespace platform::paths
