/*
 * Stops the build if the engine's page size is ever anything but 4096 bytes.
 */
#include "platform/Platform.h"

#include <unistd.h>

static_assert(Platform::kPageSize == 4096);
