#include "core/Name.h"

#include "core/NameTable.h"

#include <cstring>

namespace
{
constexpr u32 kEmptyTextHash = 0x5902879eu;
static_assert(HashFinish(kHashBasis) == kEmptyTextHash);
} // namespace

constinit NameEntry Name::s_emptyEntry{{""}, {kEmptyTextHash}};

u32 Name::HashText(const char* text, u32 length)
{
    u32 h = kHashBasis;
    for (u32 i = 0; i < length; ++i)
        h = (h ^ u32(s32(s8(text[i])))) * kFnvPrime;
    return HashFinish(h);
}

Name Name::Intern(const char* text, u32 length, InternMode mode)
{
    if (length == 0)
        return Name();

    static NameTable& table = NameTable::Instance();
    const u32 hash = HashText(text, length);

    // Lock-free path: only the first entry of the chain is tried. The reference is taken before
    // the text is read, so the collector cannot free it underneath; the writer stores text and
    // hash before it publishes the count, and the acquire on the increment pairs with that.
    NameEntry* entries = table.Entries();
    NameEntry& first = entries[entries[hash & 0xffff].head.load(std::memory_order_acquire)];
    const char* stored = first.text.load(std::memory_order_relaxed);
    if (stored && first.hash.load(std::memory_order_relaxed) == hash)
    {
        __builtin_prefetch(stored);
        // A negative count means free or being freed: the count is overwritten when the entry
        // is reused, so the stray increment needs no undoing.
        if (first.count.fetch_add(1, std::memory_order_acquire) >= 0)
        {
            if (first.hash.load(std::memory_order_relaxed) == hash && NameTable::TextMatches(first, text, length))
                return Name(&first);
            first.count.fetch_sub(1, std::memory_order_relaxed);
        }
    }

    NameEntry* entry = table.InternLocked(text, length, hash, mode);
    return entry ? Name(entry) : Name();
}

Name Name::Intern(const char* text, InternMode mode)
{
    return Intern(text, text ? u32(std::strlen(text)) : 0, mode);
}

const Name& Name::EmptyStatic()
{
    static const Name s_empty;
    return s_empty;
}

Name& Name::operator=(Name&& other) noexcept
{
    if (this != &other)
    {
        Release();
        m_entry = other.m_entry;
        other.m_entry = &s_emptyEntry;
    }
    return *this;
}

void Name::Assign(const Name& source)
{
    source.AddRef();
    Release();
    m_entry = source.m_entry;
}
