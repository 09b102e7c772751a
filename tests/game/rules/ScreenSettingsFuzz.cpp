// Runs the input as the display settings file: any text or bytes, compiled or not, must end in
// a settings record without touching anything outside the chunk's own state.

#include "game/rules/ScreenSettings.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    ScreenSettings settings;
    settings.ReadText(reinterpret_cast<const char*>(data), u32(size), "screen.dat");
    return 0;
}
