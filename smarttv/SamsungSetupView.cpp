#include "smarttv/SamsungSetupView.h"
