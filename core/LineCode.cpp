#include "core/LineCode.h"

#include "core/Array.h"
#include "core/Enum.h"
#include "core/Log.h"
#include "platform/PlatformSync.h"

#include <atomic>
#include <cstring>

namespace
{
constexpr u32 kReserveCount = 15000;
constexpr s32 kEmptySlot = -1;

// Writes the upper-cased name into `upper` (zero-padded to whole 8-byte words) and hashes it a
// word at a time. Letters a-z are upper-cased eight bytes at once: a byte below 0x80 whose low
// seven bits lie in 'a'..'z' gets its 0x20 bit cleared.
u32 UpperCaseAndHash(const char* name, size_t length, char* upper)
{
    constexpr u64 kOnes = 0x0101010101010101ull;
    constexpr u64 kHigh = 0x8080808080808080ull;
    const size_t words = (length + 8) / 8; // the terminator is always inside the last word
    std::memcpy(upper, name, length);
    std::memset(upper + length, 0, words * 8 - length);
    u64 hash = 0x9E3779B97F4A7C15ull ^ length;
    for (size_t w = 0; w < words; ++w)
    {
        u64 word = 0;
        std::memcpy(&word, upper + w * 8, 8);
        const u64 low = word & ~kHigh;
        const u64 atLeastA = low + kOnes * (0x80 - 'a');
        const u64 aboveZ = low + kOnes * (0x80 - 'z' - 1);
        const u64 lower = atLeastA & ~aboveZ & ~word & kHigh;
        word ^= lower >> 2;
        std::memcpy(upper + w * 8, &word, 8);
        hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
        hash ^= hash >> 29;
    }
    return u32(hash ^ (hash >> 32));
}

// Holds the registry's lock for the scope.
class RegistryGuard final
{
public:
    explicit RegistryGuard(Platform::ShortLockObject& lock) : m_lock(lock) { m_lock.Enter(); }
    ~RegistryGuard() { m_lock.Leave(); }
    RegistryGuard(const RegistryGuard&) = delete;
    RegistryGuard& operator=(const RegistryGuard&) = delete;

private:
    Platform::ShortLockObject& m_lock;
};

// Names by code, and an open-addressing table of (hash, code) slots for the look-ups of data
// loading (linear probing, at most half full): a probe touches a name only when its hash matches.
struct LineCodeRegistry
{
    static constexpr u64 kEmpty = ~0ull;

    Platform::ShortLockObject lock; // a few instructions of work under it; never re-entered
    Array<const char*> names{MemoryTag::Localization};
    Array<u32> hashes{MemoryTag::Localization};
    Array<u64> slots{MemoryTag::Localization}; // hash in the high word, code in the low one

    s32 Find(const char* upper, u32 hash) const
    {
        if (slots.IsEmpty())
            return kEmptySlot;
        const u32 mask = slots.Count() - 1;
        for (u32 i = hash & mask;; i = (i + 1) & mask)
        {
            const u64 slot = slots[i];
            if (slot == kEmpty)
                return kEmptySlot;
            const s32 code = s32(u32(slot));
            if (u32(slot >> 32) == hash && std::strcmp(names[u32(code)], upper) == 0)
                return code;
        }
    }

    void Place(s32 code)
    {
        const u32 mask = slots.Count() - 1;
        const u32 hash = hashes[u32(code)];
        u32 i = hash & mask;
        while (slots[i] != kEmpty)
            i = (i + 1) & mask;
        slots[i] = (u64(hash) << 32) | u32(code);
    }

    // Room for `count` names at most half full; true when the table was rebuilt (every name
    // placed again).
    bool Rehash(u32 count)
    {
        u32 size = 16;
        while (size < count * 2)
            size *= 2;
        if (size <= slots.Count())
            return false;
        slots.Resize(0);
        slots.Resize(size);
        for (u64& slot : slots)
            slot = kEmpty;
        for (u32 code = 0; code < names.Count(); ++code)
            Place(s32(code));
        return true;
    }

    void FreeAll()
    {
        for (const char* text : names)
            Memory::Free(const_cast<char*>(text));
        names.Free();
        hashes.Free();
        slots.Free();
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
    char upper[kMaxNameLength + 8];
    const u32 hash = UpperCaseAndHash(name, length, upper);

    LineCodeRegistry& registry = GetLineCodeRegistry();
    RegistryGuard guard(registry.lock);
    const s32 found = registry.Find(upper, hash);
    if (found != kEmptySlot)
        return LineCode(found);

    char* copy = Memory::StrDup(upper, MemoryTag::Localization);
    const s32 code = s32(registry.names.Count());
    registry.names.Add(copy);
    registry.hashes.Add(hash);
    if (!registry.Rehash(registry.names.Count()))
        registry.Place(code);
    return LineCode(code);
}

const char* LineCode::GetName(LineCode code)
{
    LineCodeRegistry& registry = GetLineCodeRegistry();
    RegistryGuard guard(registry.lock);
    if (code.m_code < 0 || u32(code.m_code) >= registry.names.Count())
        return "";
    return registry.names[u32(code.m_code)];
}

void LineCode::Reserve()
{
    LineCodeRegistry& registry = GetLineCodeRegistry();
    RegistryGuard guard(registry.lock);
    registry.names.Reserve(kReserveCount);
    registry.hashes.Reserve(kReserveCount);
    registry.Rehash(kReserveCount);
}

void LineCode::Compact()
{
    LineCodeRegistry& registry = GetLineCodeRegistry();
    RegistryGuard guard(registry.lock);
    registry.names.SetCapacity(registry.names.Count());
    registry.hashes.SetCapacity(registry.hashes.Count());
}

void LineCode::Clear()
{
    LineCodeRegistry& registry = GetLineCodeRegistry();
    RegistryGuard guard(registry.lock);
    registry.FreeAll();
}

u32 LineCode::GetCount()
{
    LineCodeRegistry& registry = GetLineCodeRegistry();
    RegistryGuard guard(registry.lock);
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

void LineCode::SetTextSource(TextSource source)
{
    s_textSource.store(source, std::memory_order_release);
}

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
