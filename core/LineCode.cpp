#include "core/LineCode.h"

#include "core/Array.h"
#include "core/CriticalSection.h"
#include "core/Enum.h"
#include "core/Log.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace
{
constexpr u32 kReserveCount = 15000;

struct IndexEntry
{
    const char* text;
    s32 code;
};

bool TextLess(const char* a, const char* b)
{
    return std::strcmp(a, b) < 0; // strcmp compares as unsigned bytes
}

struct LineCodeRegistry
{
    CriticalSection lock;
    Array<const char*> names{MemoryTag::Localization};
    Array<IndexEntry> index{MemoryTag::Localization};

    // The first entry whose text is greater than the key.
    u32 UpperBound(const char* key) const
    {
        const IndexEntry* begin = index.begin();
        const IndexEntry* found = std::upper_bound(
            begin, index.end(), key, [](const char* k, const IndexEntry& entry) { return TextLess(k, entry.text); });
        return u32(found - begin);
    }

    void FreeAll()
    {
        for (const char* text : names)
            Memory::Free(const_cast<char*>(text));
        names.Free();
        index.Free();
    }

    ~LineCodeRegistry() { FreeAll(); }
};

LineCodeRegistry& GetLineCodeRegistry()
{
    static LineCodeRegistry s_registry;
    return s_registry;
}
} // namespace

LineCode LineCode::FromName(const char* name)
{
    if (name == nullptr || name[0] == 0)
        return LineCode();
    const size_t length = std::strlen(name);
    if (length > kMaxNameLength)
    {
        Log::Get().Printf(kLogDefault, kLogWarning, "line code name longer than %u characters: %.80s", kMaxNameLength,
                          name);
        return LineCode();
    }
    char upper[kMaxNameLength + 1];
    for (size_t i = 0; i <= length; ++i)
    {
        const char c = name[i];
        upper[i] = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    }

    LineCodeRegistry& registry = GetLineCodeRegistry();
    ScopedLock guard(registry.lock);
    const u32 position = registry.UpperBound(upper);
    if (position > 0 && std::strcmp(registry.index[position - 1].text, upper) == 0)
        return LineCode(registry.index[position - 1].code);

    char* copy = Memory::StrDup(upper, MemoryTag::Localization);
    const s32 code = s32(registry.names.Count());
    registry.names.Add(copy);
    registry.index.InsertAt(position, IndexEntry{copy, code});
    return LineCode(code);
}

const char* LineCode::GetName(LineCode code)
{
    LineCodeRegistry& registry = GetLineCodeRegistry();
    ScopedLock guard(registry.lock);
    if (code.m_code < 0 || u32(code.m_code) >= registry.names.Count())
        return "";
    return registry.names[u32(code.m_code)];
}

void LineCode::Reserve()
{
    LineCodeRegistry& registry = GetLineCodeRegistry();
    ScopedLock guard(registry.lock);
    registry.names.Reserve(kReserveCount);
    registry.index.Reserve(kReserveCount);
}

void LineCode::Compact()
{
    LineCodeRegistry& registry = GetLineCodeRegistry();
    ScopedLock guard(registry.lock);
    registry.names.SetCapacity(registry.names.Count());
    registry.index.SetCapacity(registry.index.Count());
}

void LineCode::Clear()
{
    LineCodeRegistry& registry = GetLineCodeRegistry();
    ScopedLock guard(registry.lock);
    registry.FreeAll();
}

u32 LineCode::GetCount()
{
    LineCodeRegistry& registry = GetLineCodeRegistry();
    ScopedLock guard(registry.lock);
    return registry.names.Count();
}

namespace
{
std::atomic<LineCode::TextSource> s_textSource{nullptr};
} // namespace

const char* LineCode::GetText(LineCode code)
{
    const TextSource source = s_textSource.load(std::memory_order_acquire);
    return source != nullptr ? source(code.GetCode()) : "<unknown linecode>";
}

void LineCode::SetTextSource(TextSource source) { s_textSource.store(source, std::memory_order_release); }

void Languages::Register()
{
    static std::atomic<bool> s_registered{false};
    if (s_registered.exchange(true))
        return;
    const std::type_info& type = typeid(Language);
    Enum::AddValue(type, "kLANG_enUS", kLANG_enUS);
    Enum::AddValue(type, "kLANG_frFR", kLANG_frFR);
    Enum::AddValue(type, "kLANG_itIT", kLANG_itIT);
    Enum::AddValue(type, "kLANG_deDE", kLANG_deDE);
    Enum::AddValue(type, "kLANG_esES", kLANG_esES);
    Enum::AddValue(type, "kLANG_jaJP", kLANG_jaJP);
}
