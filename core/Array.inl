#pragma once

// Bodies of Array<T>; included by core/Array.h only.

#include <cassert>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace ArrayDetail
{
template <class T>
constexpr u32 kAlignment = alignof(T) > 16 ? u32(alignof(T)) : 16u;
} // namespace ArrayDetail

template <class T>
Array<T>::Array(T* buffer, u32 capacity, MemoryTag tag, bool keepStorage) : m_countWord(u32(tag) & 63u)
{
    SetExternalStorage(buffer, capacity, keepStorage);
}

template <class T>
Array<T>::Array(const Array& other) : m_countWord(u32(other.GetTag()))
{
    Assign(other);
}

template <class T>
Array<T>::Array(Array&& other) noexcept : m_countWord(u32(other.GetTag()))
{
    if (other.IsExternal())
    {
        const u32 count = other.Count();
        SetCapacity(count);
        if (count != 0)
            std::memcpy(static_cast<void*>(m_data), static_cast<const void*>(other.m_data), size_t(count) * sizeof(T));
        SetCount(count);
        other.SetCount(0);
        return;
    }
    m_data = other.m_data;
    m_countWord = other.m_countWord;
    m_capacityWord = other.m_capacityWord & (kMaxCount << 4);
    other.m_data = nullptr;
    other.m_countWord &= 63u;
    other.m_capacityWord &= ~(kMaxCount << 4);
}

template <class T>
Array<T>& Array<T>::operator=(const Array& other)
{
    Assign(other);
    return *this;
}

template <class T>
Array<T>& Array<T>::operator=(Array&& other) noexcept
{
    if (this == &other)
        return *this;
    if (IsExternal() || other.IsExternal())
    {
        Assign(other);
        other.Free();
        return *this;
    }
    Free();
    m_data = other.m_data;
    m_countWord = (other.m_countWord & ~63u) | (m_countWord & 63u);
    m_capacityWord = (m_capacityWord & ~(kMaxCount << 4)) | (other.m_capacityWord & (kMaxCount << 4));
    other.m_data = nullptr;
    other.m_countWord &= 63u;
    other.m_capacityWord &= ~(kMaxCount << 4);
    return *this;
}

template <class T>
const Array<T>& Array<T>::EmptyStatic()
{
    static const Array s_empty(MemoryTag::Container);
    return s_empty;
}

template <class T>
void Array<T>::Init(MemoryTag tag)
{
    Free();
    m_countWord = u32(tag) & 63u;
}

template <class T>
void Array<T>::SetKeepStorage(bool keep)
{
    m_capacityWord = keep ? (m_capacityWord | kKeepStorage) : (m_capacityWord & ~kKeepStorage);
}

template <class T>
void Array<T>::SetReservedBits(u32 bits)
{
    m_capacityWord = (m_capacityWord & ~kReservedBits) | (bits & kReservedBits);
}

template <class T>
void Array<T>::SetExternalStorage(T* buffer, u32 capacity, bool keepStorage)
{
    Free();
    assert(capacity <= kMaxCount);
    m_data = buffer;
    m_capacityWord = (m_capacityWord & kReservedBits) | ((capacity & kMaxCount) << 4) | kExternalStorage |
                     (keepStorage ? kKeepStorage : 0u);
}

template <class T>
T& Array<T>::operator[](u32 i)
{
    assert(i < Count());
    return m_data[i];
}

template <class T>
const T& Array<T>::operator[](u32 i) const
{
    assert(i < Count());
    return m_data[i];
}

template <class T>
void Array<T>::GrowForAppend(u32 n)
{
    if (n > kMaxCount)
        ArrayStorage::CountOverflow();
    Grow(n, false);
}

// The index is taken before the capacity check so that the store's address does not wait for
// it; a full array copies the value out first, since it may live in the storage that growing frees.
template <class T>
u32 Array<T>::Add(const T& value)
{
    const u32 countWord = m_countWord;
    const u32 count = countWord >> 6;
    if (__builtin_expect(countWord >= CapacityInCountUnits(), 0))
    {
        T copy(value);
        GrowForOneMore();
        new (m_data + count) T(std::move(copy));
    }
    else
        new (m_data + count) T(value);
    m_countWord = countWord + 64;
    return count;
}

template <class T>
u32 Array<T>::Add(T&& value)
{
    const u32 countWord = m_countWord;
    const u32 count = countWord >> 6;
    if (__builtin_expect(countWord >= CapacityInCountUnits(), 0))
    {
        T moved(std::move(value));
        GrowForOneMore();
        new (m_data + count) T(std::move(moved));
    }
    else
        new (m_data + count) T(std::move(value));
    m_countWord = countWord + 64;
    return count;
}

// The storage is full (count == capacity), so the policy's capacity for count + 1 is always
// above the old one: the storage is replaced or resized, never kept. The count stays.
template <class T>
__attribute__((noinline)) typename Array<T>::Grown Array<T>::GrowOne(u32 countWord, u32 capacityWord,
                                                                     T* data) noexcept
{
    const u32 count = countWord >> 6;
    if (__builtin_expect(count >= kMaxCount, 0))
        ArrayStorage::CountOverflow();
    const u32 capacity = ArrayStorage::PolicyCapped(count + 1);
    T* fresh = static_cast<T*>(ArrayStorage::ReallocStorage(capacity, MemoryTag(countWord & 63u),
                                                            !(capacityWord & kExternalStorage), data, sizeof(T),
                                                            ArrayDetail::kAlignment<T>, count));
    return Grown{(capacityWord & (kReservedBits | kKeepStorage)) | (capacity << 4), fresh};
}

template <class T>
void Array<T>::GrowForOneMore()
{
    const Grown grown = GrowOne(m_countWord, m_capacityWord, m_data);
    m_capacityWord = grown.capacityWord;
    m_data = grown.data;
}

template <class T>
T* Array<T>::PushBack(const T& value)
{
    return m_data + Add(value);
}

template <class T>
u32 Array<T>::AddDefault()
{
    const u32 count = Count();
    if (count >= Capacity())
        GrowForOneMore();
    new (m_data + count) T();
    m_countWord += 64;
    return count;
}

template <class T>
T* Array<T>::AddEmpty()
{
    const u32 count = Count();
    if (count >= Capacity())
        GrowForOneMore();
    m_countWord += 64;
    return m_data + count;
}

template <class T>
u32 Array<T>::AddZeroed(u32 n)
{
    static_assert(std::is_trivially_copyable_v<T>, "AddZeroed is for plain element types");
    const u32 count = Count();
    if (n > kMaxCount - count)
        ArrayStorage::CountOverflow();
    if (count + n > Capacity())
        Grow(count + n, false);
    if (n != 0)
        std::memset(static_cast<void*>(m_data + count), 0, size_t(n) * sizeof(T));
    SetCount(count + n);
    return count;
}

template <class T>
u32 Array<T>::AppendRange(const T* values, u32 n)
{
    const u32 count = Count();
    if (n > kMaxCount - count)
        ArrayStorage::CountOverflow();
    if (count + n > Capacity())
    {
        const bool inside = values >= m_data && values < m_data + count;
        const size_t offset = inside ? size_t(values - m_data) : 0;
        Grow(count + n, false);
        if (inside)
            values = m_data + offset;
    }
    if constexpr (std::is_trivially_copyable_v<T>)
    {
        if (n != 0)
            std::memcpy(static_cast<void*>(m_data + count), static_cast<const void*>(values), size_t(n) * sizeof(T));
    }
    else
    {
        for (u32 i = 0; i < n; ++i)
            new (m_data + count + i) T(values[i]);
    }
    SetCount(count + n);
    return count;
}

template <class T>
u32 Array<T>::InsertAt(u32 i, const T& value)
{
    const u32 count = Count();
    assert(i <= count);
    T copy(value);
    if (count >= Capacity())
        GrowForOneMore();
    std::memmove(static_cast<void*>(m_data + i + 1), static_cast<const void*>(m_data + i),
                 size_t(count - i) * sizeof(T));
    new (m_data + i) T(std::move(copy));
    m_countWord += 64;
    return i;
}

template <class T>
s32 Array<T>::Find(const T& value) const
{
    const u32 count = Count();
    for (u32 i = 0; i < count; ++i)
    {
        if (m_data[i] == value)
            return s32(i);
    }
    return -1;
}

template <class T>
bool Array<T>::Remove(const T& value)
{
    const s32 i = Find(value);
    if (i < 0)
        return false;
    RemoveAt(u32(i));
    return true;
}

template <class T>
void Array<T>::RemoveAt(u32 i)
{
    const u32 count = Count();
    assert(i < count);
    m_data[i].~T();
    std::memmove(static_cast<void*>(m_data + i), static_cast<const void*>(m_data + i + 1),
                 size_t(count - i - 1) * sizeof(T));
    SetCount(count - 1);
    Compact();
}

template <class T>
void Array<T>::RemoveAtSwap(u32 i)
{
    const u32 last = Count() - 1;
    assert(i <= last);
    m_data[i].~T();
    if (i != last)
        std::memcpy(static_cast<void*>(m_data + i), static_cast<const void*>(m_data + last), sizeof(T));
    SetCount(last);
    Compact();
}

template <class T>
void Array<T>::Resize(u32 n, bool exact)
{
    const u32 count = Count();
    if (n > count)
    {
        if (exact)
            SetCapacity(n);
        else if (Capacity() < n)
            GrowForAppend(n);
        for (u32 i = count; i < n; ++i)
            new (m_data + i) T();
        SetCount(n);
        return;
    }
    DestroyRange(n, count);
    SetCount(n);
    if (exact)
        SetCapacity(n);
}

template <class T>
void Array<T>::DestroyRange(u32 first, u32 end)
{
    if constexpr (!std::is_trivially_destructible_v<T>)
    {
        for (u32 i = first; i < end; ++i)
            m_data[i].~T();
    }
    (void)first;
    (void)end;
}

template <class T>
void Array<T>::Grow(u32 n, bool exact)
{
    u64 wanted = exact ? n : ArrayStorage::Policy(n);
    if (wanted > kMaxCount)
        wanted = kMaxCount;
    const u32 capacity = u32(wanted);
    if (capacity == Capacity())
        return;

    const u32 count = Count();
    if (IsExternal() && capacity <= Capacity())
    {
        if (count > capacity)
        {
            DestroyRange(capacity, count);
            SetCount(capacity);
        }
        return;
    }

    if (count > capacity)
    {
        DestroyRange(capacity, count);
        SetCount(capacity);
    }
    m_data = static_cast<T*>(ArrayStorage::ReallocStorage(capacity, GetTag(), !IsExternal(), m_data, sizeof(T),
                                                          ArrayDetail::kAlignment<T>, Count()));
    m_capacityWord = (m_capacityWord & (kReservedBits | kKeepStorage)) | (capacity << 4);
}

template <class T>
void Array<T>::Reserve(u32 n)
{
    if (Capacity() < n)
        Grow(n, true);
}

template <class T>
void Array<T>::Free()
{
    if (Capacity() == 0)
        return;
    DestroyRange(0, Count());
    SetCount(0);
    if (IsExternal())
        return;
    Memory::SafeFree(m_data);
    m_data = nullptr;
    m_capacityWord &= kReservedBits | kKeepStorage;
}

template <class T>
void Array<T>::Compact()
{
    if (KeepsStorage())
        return;
    const u32 count = Count();
    if (count == 0)
    {
        Grow(0, true);
        return;
    }
    if (u64(Capacity() - count) > 2 * ArrayStorage::Policy(count))
        SetCapacity(count);
}

template <class T>
void Array<T>::Swap(Array& other)
{
    if (this == &other || IsExternal() || other.IsExternal())
        return;
    std::swap(m_data, other.m_data);
    std::swap(m_countWord, other.m_countWord);
    constexpr u32 kCapacityBits = kMaxCount << 4;
    const u32 mine = m_capacityWord & kCapacityBits;
    m_capacityWord = (m_capacityWord & ~kCapacityBits) | (other.m_capacityWord & kCapacityBits);
    other.m_capacityWord = (other.m_capacityWord & ~kCapacityBits) | mine;
}

template <class T>
void Array<T>::Assign(const Array& source)
{
    if (this == &source)
        return;
    DestroyRange(0, Count());
    SetCount(0);
    const u32 count = source.Count();
    SetCapacity(count);
    if constexpr (std::is_trivially_copyable_v<T>)
    {
        if (count != 0)
            std::memcpy(static_cast<void*>(m_data), static_cast<const void*>(source.m_data), size_t(count) * sizeof(T));
    }
    else
    {
        for (u32 i = 0; i < count; ++i)
            new (m_data + i) T(source.m_data[i]);
    }
    SetCount(count);
}

template <class T>
template <class AfterCopy>
void Array<T>::InitFromTable(u32 n, const T* table, AfterCopy&& afterCopy)
{
    Init(MemoryTag::Mesh);
    SetCapacity(n);
    AppendRange(table, n);
    afterCopy();
}

template <class T>
BufferRead Array<T>::SetFromBuffer(const u8* buffer, size_t size)
{
    static_assert(sizeof(T) == 1 && std::is_trivially_copyable_v<T>, "SetFromBuffer fills byte arrays");
    u32 n = 0;
    if (size < 4)
        return {1, 0};
    std::memcpy(&n, buffer, 4);
    if (n > size - 4 || n > kMaxCount)
        return {1, 0};
    Free();
    if (!(IsExternal() && Capacity() >= n))
        SetCapacity(n);
    if (n != 0)
        std::memcpy(static_cast<void*>(m_data), buffer + 4, n);
    SetCount(n);
    return {0, 4 + n};
}

template <class T>
void Array<T>::DeleteElements(u32 first, u32 end)
{
    static_assert(std::is_pointer_v<T>, "DeleteElements is for arrays of object pointers");
    assert(first <= end && end <= Count());
    for (u32 i = first; i < end; ++i)
    {
        delete m_data[i];
        m_data[i] = nullptr;
    }
}

template <class T>
void Array<T>::ClearDelegates()
{
    static_assert(std::is_same_v<decltype(T::function), void (*)(T*, u32)>,
                  "ClearDelegates is for records that start with their function");
    static_assert(offsetof(T, function) == 0, "the function comes first");
    const u32 count = Count();
    for (u32 i = 0; i < count; ++i)
        m_data[i].function(m_data + i, 0);
    Free();
}
