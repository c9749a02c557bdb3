// The main of view tests: a QApplication on the offscreen platform. Defined here rather than on the
// command line, so these programs share the precompiled headers of the others.
#define LUMIVO_GUI_TESTS
#include "TestMain.cpp"
