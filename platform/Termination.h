#pragma once

namespace platform {

// Turns SIGTERM, SIGINT and SIGHUP into an orderly quit of the event loop, so that what the
// application does when it quits still happens when a logout or `kill` ends it. Needs the
// application object; once per process.
void quitOnTerminationSignals();

} // namespace platform
