#include "smarttv/RemoteViews.h"
