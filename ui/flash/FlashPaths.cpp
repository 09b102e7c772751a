/*
 * Turns a movie's path into the file to load. A null path gives empty text, a path without
 * "/Shared/" is copied, and a shared one is rebuilt from its file name, with fixed targets for the
 * font and input icon libraries.
 */
#include "ui/flash/FlashPaths.h"

#include <cstdio>
#include <cstring>

namespace FlashPaths
{
void MapPath(const char* path, String& out)
{
    char mapped[kMaxPath + 1];
    const char* shared = path != nullptr ? std::strstr(path, "/Shared/") : nullptr;
    if (path == nullptr)
    {
        mapped[0] = 0;
    }
    else if (shared == nullptr)
    {
        std::snprintf(mapped, sizeof(mapped), "%s", path);
    }
    else
    {
        const char* file = shared + 8;
        if (std::strcmp(file, "ImportedFonts.gfx") == 0)
            std::snprintf(mapped, sizeof(mapped), "Data/UI/Fonts/Opt/ImportedFonts.gfx");
        else if (std::strcmp(file, "PhysicalInputIcons.gfx") == 0 || std::strcmp(file, "ControllerIcons.gfx") == 0)
            std::snprintf(mapped, sizeof(mapped), "Data/UI/PC_PhysicalInputIcons/Opt/PC_PhysicalInputIcons.gfx");
        else
        {
            // The folder is the name up to its first dot: "/Shared/Buttons.gfx" becomes
            // "Data/UI/Buttons/Opt/Buttons.gfx".
            const char* dot = std::strchr(file, '.');
            const int baseLength = int(dot != nullptr ? dot - file : s32(std::strlen(file)));
            std::snprintf(mapped, sizeof(mapped), "Data/UI/%.*s/Opt/%s", baseLength, file, file);
        }
    }
    out.Assign(mapped);
}
} // namespace FlashPaths
