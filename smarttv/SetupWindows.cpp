#include "smarttv/SetupWindows.h"
