#include "smarttv/LGSetupView.h"
