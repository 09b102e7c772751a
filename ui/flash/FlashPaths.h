#pragma once

#include "core/String.h"

// Where the Flash layer finds a movie's files: paths under "/Shared/" go to the shared movie
// and font libraries, any other path is used as it is; at most 259 characters.
namespace FlashPaths
{
constexpr u32 kMaxPath = 259;
void MapPath(const char* path, String& out);
} // namespace FlashPaths
