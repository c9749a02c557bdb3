#include "smarttv/SetupWizardBlocks.h"
