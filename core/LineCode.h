#pragma once

#include "core/Types.h"

// The key of one localised line (its text and its voice). Names from data files and scripts
// map to codes through one process-wide registry: codes are given out from 0 in the order
// names are first seen; names compare after upper-casing ASCII letters. -1 means no line.
// Every registry operation holds the registry's lock; returned texts stay valid until Clear.
class LineCode
{
public:
    static constexpr s32 kNone = -1;
    // Names are at most this long; a longer name is refused (it gives no line).
    static constexpr u32 kMaxNameLength = 67;

    LineCode() = default;
    explicit LineCode(s32 code) : m_code(code) {}

    s32 GetCode() const { return m_code; }
    bool IsValid() const { return m_code != kNone; }
    bool operator==(const LineCode& other) const { return m_code == other.m_code; }

    // The code of the name, registering it on first use; null or empty gives no line.
    static LineCode FromName(const char* name);
    // The registered upper-case name; "" for no line and for unknown codes.
    static const char* GetName(LineCode code);
    // Raises the registry's capacity to 15000 names (before the string tables load).
    static void Reserve();
    // Cuts the capacity to the count (after the string tables loaded).
    static void Compact();
    // Forgets every name (at shut-down).
    static void Clear();
    static u32 GetCount();

    // The line's text in the current language, from the text source that the localisation
    // installs; "<unknown linecode>" while none is installed.
    static const char* GetText(LineCode code);
    using TextSource = const char* (*)(s32 code);
    static void SetTextSource(TextSource source);

private:
    s32 m_code = kNone;
};

// The six languages the program ships, registered with the enumeration registry.
namespace Languages
{
enum Language : s32
{
    kLANG_enUS = 0,
    kLANG_frFR = 1,
    kLANG_itIT = 2,
    kLANG_deDE = 3,
    kLANG_esES = 4,
    kLANG_jaJP = 5,
};

// Registers the six values once; later calls do nothing.
void Register();
} // namespace Languages
