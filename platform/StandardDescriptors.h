#pragma once

namespace platform {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, as launchers and daemons expect of a
// program: left closed, the next descriptor the program opens (a socket, a file) would take its place and
// be written to as if it were standard output. Call it first thing in main.
void keepStandardDescriptorsOpen();

} // namespace platform
