#include "input/GamepadMappings.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
// Every offered line lies within the input and has no blank or line end at either edge.
bool CheckLine(const char* line, void*)
{
    const size_t length = std::strlen(line);
    if (length == 0 || line[0] == ' ' || line[0] == '\n' || line[length - 1] == ' ' || line[length - 1] == '\n')
        __builtin_trap();
    return false;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A line is offered as a C string, so one holding a NUL byte (which a text file does not) would end early and
    // look blank or untrimmed to the check: such inputs say nothing about the line splitting.
    if (std::memchr(data, 0, size) != nullptr)
        return 0;
    const char* text = reinterpret_cast<const char*>(data);
    GamepadMappings::ForEachLine(text, u32(size), false, CheckLine, nullptr);
    GamepadMappings::ForEachLine(text, u32(size), true, CheckLine, nullptr);
    return 0;
}
