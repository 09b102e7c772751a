#include "world/BinaryCursor.h"
