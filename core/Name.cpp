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
    // Entries are found by the text's lookup key, which takes a few wide multiplies where the
    // Name's own hash takes a dependent multiply per byte; that hash is only computed when an
    // entry is created, and kept in it.
    const u32 key = NameTable::KeyOf(text, length);

    // Lock-free path: the first few entries of the chain are tried. The reference is taken before
    // the text is read, so the collector cannot free it underneath; the writer stores text, key
    // and length before it publishes the count, and the acquire on the increment pairs with that.
    // The links may change meanwhile (an entry removed and reused elsewhere), so the walk is
    // bounded and only ever trusts an entry it holds a reference on; anything unsure takes the lock.
    constexpr u32 kLockFreeSteps = 4;
    NameEntry* entries = table.Entries();
    const u32 home = NameTable::HomeOfKey(key);
    u32 index = entries[home].head.load(std::memory_order_acquire);
    for (u32 step = 0; step < kLockFreeSteps; ++step)
    {
        NameEntry& e = entries[index];
        const char* stored = e.text.load(std::memory_order_relaxed);
        if (stored && e.key.load(std::memory_order_relaxed) == key &&
            e.length.load(std::memory_order_relaxed) == length)
        {
            __builtin_prefetch(stored);
            // A negative count means free or being freed: the count is overwritten when the
            // entry is reused, so the stray increment needs no undoing.
            if (e.count.fetch_add(1, std::memory_order_acquire) >= 0)
            {
                if (NameTable::TextMatches(e, text, length))
                    return Name(&e);
                e.count.fetch_sub(1, std::memory_order_relaxed);
            }
            break;
        }
        const u32 next = e.next;
        if (next == home)
            break;
        index = next;
    }

    NameEntry* entry = table.InternLocked(text, length, key, mode);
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
