/*
 * Feeds arbitrary bytes to the movie parser and ignores whether it accepts them.
 */
#include "platform/flash/GFxMovieFormat.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GFxMovieData movie;
    GString error;
    (void)movie.Parse(reinterpret_cast<const char*>(data), size, error);
    return 0;
}
