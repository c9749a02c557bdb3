// The main of view tests: a QApplication on the offscreen platform.
#define LUMIVO_GUI_TESTS
#include "TestMain.cpp"
