// Feeds arbitrary text to the reader of the options body ("prefs.sav"): whatever the text, reading must end, stay
// inside the text and leak nothing, and options it accepts must read back the same from their own text form.

#include "game/profile/GameOptions.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool s_registered = []
    {
        GameOptions::RegisterTypes();
        return true;
    }();
    (void)s_registered;

    const std::string text(reinterpret_cast<const char*>(data), size);
    GameOptions options;
    GameOptions::SetDefaults(options, 0);
    if (!options.FromText(String(text.c_str()), "prefs.sav"))
        return 0;
    const String first = options.ToText();
    GameOptions again;
    GameOptions::SetDefaults(again, 0);
    if (!again.FromText(first, "prefs.sav") || std::strcmp(again.ToText().CStr(), first.CStr()) != 0)
        std::abort();
    return 0;
}
