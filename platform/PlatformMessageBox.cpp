/*
 * Writes the caption and text to standard error, a null one as an empty string, and returns 0
 * without waiting.
 */
#include "platform/PlatformMessageBox.h"

#include <cstdio>

namespace Platform
{
int ShowMessageBox(const char* text, const char* caption, int /*buttons*/)
{
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    std::fflush(stderr);
    return 0;
}
} // namespace Platform
