#pragma once

#include "core/Memory.h"
#include "core/Sort.h"
#include "core/Types.h"

#include <cstddef>

// Storage steps shared by every element type; the element size is an argument.
namespace ArrayStorage
{
constexpr u32 kMaxCount = 0x3ffffff;

// Capacity the growth policy gives for n elements, before the cap: 4 below 4, twice the
// highest power of two not above n below 32, n + 3n/8 + 16 from 32 on.
constexpr u64 Policy(u32 n)
{
    if (n < 4)
        return 4;
    if (n < 32)
        return u64(2) << (31 - __builtin_clz(n));
    return u64(n) + (u64(3) * n) / 8 + 16;
}

// The policy's capacity for n elements, capped at kMaxCount.
constexpr u32 PolicyCapped(u32 n)
{
    const u64 wanted = Policy(n);
    return wanted > kMaxCount ? kMaxCount : u32(wanted);
}

// A block of n elements (alignment at least 16, the given tag; null for n 0) holding the first
// min(n, oldCount) elements of oldData, moved bitwise; oldData is freed when freeOld is set.
// Stops the process when the heap refuses.
void* ReallocStorage(u32 n, MemoryTag tag, bool freeOld, void* oldData, size_t elementSize, u32 alignment,
                     u32 oldCount);

// An array asked to hold more than kMaxCount elements cannot represent them: stop rather than
// write past the storage.
[[noreturn]] void CountOverflow();
} // namespace ArrayStorage

// What SetFromBuffer did: status 0 and the bytes it consumed, or status 1 (nothing consumed,
// the array unchanged) when the buffer ends before the length word or the bytes it announces.
struct BufferRead
{
    u32 status = 0;
    u32 consumed = 0;
};

// A 32-bit word stored as an enumeration, which element stores of integer type cannot alias:
// the compiler may then keep an array's count and capacity in registers while it writes elements.
class ArrayWord
{
public:
    constexpr ArrayWord(u32 value = 0) : m_bits(Bits(value)) {}
    constexpr operator u32() const { return u32(m_bits); }
    ArrayWord& operator+=(u32 value) { return *this = u32(m_bits) + value; }
    ArrayWord& operator&=(u32 value) { return *this = u32(m_bits) & value; }

private:
    enum class Bits : u32
    {
    };
    Bits m_bits;
};

// The growable array of the engine: a count word (count in bits 6-31, memory tag in bits 0-5),
// a capacity word (bits 0-3 reserved and kept by every operation, capacity in bits 4-29, bit 30
// keep storage, bit 31 external storage) and the data pointer.
//
// Elements are moved bitwise (memcpy/memmove) when the storage grows or shifts, so element
// types must be relocatable: Names, Strings, handles and plain records are. Copies take
// references through the element's copy constructor; destroyed elements run their destructor.
//
// External storage is borrowed (a stack buffer): it is never freed, serves as long as it is
// large enough, and is replaced by owned storage when the array must grow beyond it. Keep
// storage stops compaction from shrinking or releasing the storage.
//
// Not locked: one thread at a time, or under the owner's lock.
template <class T>
class Array
{
public:
    static constexpr u32 kMaxCount = ArrayStorage::kMaxCount;
    static constexpr u32 kReservedBits = 0xfu;
    static constexpr u32 kKeepStorage = 0x40000000u;
    static constexpr u32 kExternalStorage = 0x80000000u;

    Array() : Array(MemoryTag::Container) {}
    explicit Array(MemoryTag tag) : m_countWord(u32(tag) & 63u) {}
    // Borrows `buffer` of `capacity` elements.
    Array(T* buffer, u32 capacity, MemoryTag tag, bool keepStorage = true);
    // The copy is charged to the source's tag.
    Array(const Array& other);
    // Takes the storage; a source with external storage has its elements moved into owned storage.
    Array(Array&& other) noexcept;
    // Assign: the target keeps its own tag.
    Array& operator=(const Array& other);
    Array& operator=(Array&& other) noexcept;
    ~Array() { Free(); }

    // An empty array of tag "Container" that lives for the whole process.
    static const Array& EmptyStatic();

    u32 Count() const { return m_countWord >> 6; }
    bool IsEmpty() const { return Count() == 0; }
    u32 Capacity() const { return (m_capacityWord >> 4) & kMaxCount; }
    MemoryTag GetTag() const { return MemoryTag(m_countWord & 63u); }
    bool IsExternal() const { return (m_capacityWord & kExternalStorage) != 0; }
    bool KeepsStorage() const { return (m_capacityWord & kKeepStorage) != 0; }
    u32 GetReservedBits() const { return m_capacityWord & kReservedBits; }
    u32 GetCapacityWord() const { return m_capacityWord; }

    // Frees the elements and sets the tag for later allocations.
    void Init(MemoryTag tag);
    void SetKeepStorage(bool keep);
    void SetReservedBits(u32 bits);
    // Frees what the array holds, then borrows `buffer` of `capacity` elements.
    void SetExternalStorage(T* buffer, u32 capacity, bool keepStorage = true);

    T* Data() { return m_data; }
    const T* Data() const { return m_data; }
    // No bounds check: callers keep i below the count.
    T* At(u32 i) { return m_data + i; }
    const T* At(u32 i) const { return m_data + i; }
    T& operator[](u32 i);
    const T& operator[](u32 i) const;
    T& Last() { return (*this)[Count() - 1]; }
    T* begin() { return m_data; }
    T* end() { return m_data + Count(); }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + Count(); }

    // Appends a copy and returns its index. The value may live in this array.
    u32 Add(const T& value);
    u32 Add(T&& value);
    // As Add, returning the new element's address.
    T* PushBack(const T& value);
    // Appends the element type's empty value (its value-initialised form).
    u32 AddDefault();
    // Appends a slot without writing it; the caller constructs the element before the array
    // destroys, copies or compares it.
    T* AddEmpty();
    // Appends n zero-filled elements of a plain type and returns the first one's index.
    u32 AddZeroed(u32 n);
    // Appends copies of n values in order and returns the first new index. The values may live
    // in this array.
    u32 AppendRange(const T* values, u32 n);
    // Moves elements i.. up by one, stores the value at i and returns i.
    u32 InsertAt(u32 i, const T& value);

    // Removes the first element equal to `value`, shifting the rest down; false when absent.
    bool Remove(const T& value);
    // Removes element i, shifting the rest down.
    void RemoveAt(u32 i);
    // The last element moves into slot i.
    void RemoveAtSwap(u32 i);
    // Index of the first element equal to `value`, or -1.
    s32 Find(const T& value) const;

    // Growing fills the new elements with the empty value (after growing the capacity, exactly
    // when `exact`); shrinking destroys the dropped ones and, when `exact`, sets the capacity to n.
    void Resize(u32 n, bool exact = false);

    // Sets the capacity for at least n elements (exactly n when `exact`, else by the policy),
    // capped at kMaxCount. External storage that is large enough is kept, only the count cut.
    void Grow(u32 n, bool exact);
    void SetCapacity(u32 n) { Grow(n, true); }
    void Reserve(u32 n);
    // Destroys the elements and releases owned storage; external storage is kept with count 0.
    // Keep storage and the reserved bits survive.
    void Free();
    // Shrinks after removals: an empty array releases its storage, a non-empty one shrinks to
    // its count when more than twice the policy's room for it is spare; never with keep storage.
    void Compact();
    // Exchanges storage, count words and capacities; each array keeps its own flag and reserved
    // bits. Nothing happens when either array uses external storage.
    void Swap(Array& other);
    // Copies every element of `source`; the capacity is set exactly to its count; the tag stays.
    void Assign(const Array& source);

    // Orders the elements by the text textOf(element) gives, ignoring case (Sort::ByText).
    template <class TextOf>
    void Sort(TextOf textOf)
    {
        ::Sort::ByText(m_data, Count(), textOf);
    }
    // Orders the elements by less(a, b), keeping equal elements in their order.
    template <class LessThan>
    void StableSort(LessThan less)
    {
        ::Sort::Stable(m_data, Count(), less);
    }

    // For byte arrays: reads a 32-bit length n (native order) and n bytes from a buffer of
    // `size` bytes. The capacity becomes exactly n unless borrowed storage already holds n.
    [[nodiscard]] BufferRead SetFromBuffer(const u8* buffer, size_t size);

    // For arrays of object pointers: deletes (virtual destructor) every non-null element in
    // [first, end) and sets it to null; the count stays.
    void DeleteElements(u32 first, u32 end);

    // For arrays of delegates, records whose first member `function` (void (*)(T*, u32)) is
    // followed by the data bound to it: calls function(element, 0) for every element so that
    // it lets go of that data, then frees the storage as Free does.
    void ClearDelegates();

    // Copies n records from a constant table into storage of tag "Mesh", then runs afterCopy().
    template <class AfterCopy>
    void InitFromTable(u32 n, const T* table, AfterCopy&& afterCopy);

private:
    // The capacity placed where the count word keeps the count (bits 6-31), so that the count
    // word, whose tag bits stay below 64, compares against it directly.
    u32 CapacityInCountUnits() const { return (u32(m_capacityWord) << 2) & ~63u; }
    void SetCount(u32 n) { m_countWord = (n << 6) | (u32(m_countWord) & 63u); }
    void DestroyRange(u32 first, u32 end);
    void GrowForAppend(u32 n);
    // Room for one more element when the storage is full; the count stays.
    void GrowForOneMore();

    // The out-of-line step of GrowForOneMore takes the array's words by value and gives back the
    // new capacity word and storage, so that the array's address does not escape: callers can
    // then keep its words in registers in a loop.
    struct Grown
    {
        u32 capacityWord;
        T* data;
    };
    static Grown GrowOne(u32 countWord, u32 capacityWord, T* data) noexcept;

    ArrayWord m_countWord = u32(MemoryTag::Container);
    ArrayWord m_capacityWord = 0;
    T* m_data = nullptr;
};

#include "core/Array.inl"

// A 32-bit key with an array of 32-bit elements.
struct KeyedArray
{
    u32 key = 0;
    Array<u32> elements;
};

// Makes `target` a copy of the record (key, elements): the key is stored and the elements are
// assigned (capacity exactly their count; the target keeps its tag). `elements` may be the
// target's own.
inline void CopyKeyed(u32 key, const Array<u32>& elements, KeyedArray& target)
{
    target.key = key;
    target.elements.Assign(elements);
}
