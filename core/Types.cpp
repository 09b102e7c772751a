/*
 * Compile-time checks only: a target with other type sizes fails to build.
 */
#include "core/Types.h"

static_assert(sizeof(void*) == 8, "the engine is built for 64-bit pointers");
static_assert(sizeof(u32) == 4 && sizeof(u64) == 8);
