#pragma once

#include "core/Memory.h"
#include "core/Types.h"

#include <cstring>

// Sorting of contiguous, bitwise-movable elements. Merges take from the right run only when
// its element is strictly smaller, so a merge keeps the order of equal elements.
namespace Sort
{
// Case-insensitive text order: A-Z compare as a-z, then bytes as unsigned values (so '_'
// sorts before the letters). Null compares as the empty text.
int CompareNoCase(const char* a, const char* b);

namespace Detail
{
// Scratch of n elements: on the stack below 1024 bytes, else a heap block of tag "Container".
constexpr size_t kStackScratch = 1024;

template <class T, class Less>
void SelectionSort(T* elements, u32 count, Less& less)
{
    for (u32 i = 0; i + 1 < count; ++i)
    {
        u32 smallest = i;
        for (u32 j = i + 1; j < count; ++j)
        {
            if (less(elements[j], elements[smallest]))
                smallest = j;
        }
        if (smallest != i)
        {
            alignas(T) unsigned char held[sizeof(T)];
            std::memcpy(held, static_cast<void*>(elements + i), sizeof(T));
            std::memcpy(static_cast<void*>(elements + i), static_cast<const void*>(elements + smallest), sizeof(T));
            std::memcpy(static_cast<void*>(elements + smallest), held, sizeof(T));
        }
    }
}

// Stable for equal elements.
template <class T, class Less>
void InsertionSort(T* elements, u32 count, Less& less)
{
    for (u32 i = 1; i < count; ++i)
    {
        alignas(T) unsigned char held[sizeof(T)];
        std::memcpy(held, static_cast<const void*>(elements + i), sizeof(T));
        const T& value = *reinterpret_cast<const T*>(held);
        u32 j = i;
        while (j > 0 && less(value, elements[j - 1]))
            --j;
        if (j != i)
        {
            std::memmove(static_cast<void*>(elements + j + 1), static_cast<const void*>(elements + j),
                         size_t(i - j) * sizeof(T));
            std::memcpy(static_cast<void*>(elements + j), held, sizeof(T));
        }
    }
}

// Merges the sorted runs [left, left + nl) and [right, right + nr) into out, bitwise.
template <class T, class Less>
void Merge(const T* left, u32 nl, const T* right, u32 nr, T* out, Less& less)
{
    u32 i = 0, j = 0, k = 0;
    while (i < nl && j < nr)
    {
        const T* from = less(right[j], left[i]) ? &right[j++] : &left[i++];
        std::memcpy(static_cast<void*>(out + k++), static_cast<const void*>(from), sizeof(T));
    }
    if (i < nl)
        std::memcpy(static_cast<void*>(out + k), static_cast<const void*>(left + i), size_t(nl - i) * sizeof(T));
    if (j < nr)
        std::memcpy(static_cast<void*>(out + k), static_cast<const void*>(right + j), size_t(nr - j) * sizeof(T));
}

// Four runs sorted recursively, merged pairwise into the scratch, then back into place.
template <class T, class Less, bool kStable>
void MergeSort(T* elements, u32 count, T* scratch, Less& less)
{
    if (count < 7)
    {
        if constexpr (kStable)
            InsertionSort(elements, count, less);
        else
            SelectionSort(elements, count, less);
        return;
    }
    const u32 half = count / 2;
    const u32 q1 = half / 2;
    const u32 q2 = (count - half) / 2;
    MergeSort<T, Less, kStable>(elements, q1, scratch, less);
    MergeSort<T, Less, kStable>(elements + q1, half - q1, scratch, less);
    MergeSort<T, Less, kStable>(elements + half, q2, scratch, less);
    MergeSort<T, Less, kStable>(elements + half + q2, count - half - q2, scratch, less);
    Merge(elements, q1, elements + q1, half - q1, scratch, less);
    Merge(elements + half, q2, elements + half + q2, count - half - q2, scratch + half, less);
    Merge(scratch, half, scratch + half, count - half, elements, less);
}

template <class T, class Less, bool kStable>
void Run(T* elements, u32 count, Less& less)
{
    if (count < 16)
    {
        if constexpr (kStable)
            InsertionSort(elements, count, less);
        else
            SelectionSort(elements, count, less);
        return;
    }
    const size_t bytes = size_t(count) * sizeof(T);
    alignas(T) alignas(16) unsigned char local[kStackScratch];
    void* scratch = bytes < kStackScratch ? local : Memory::AllocAligned(bytes, 16, MemoryTag::Container);
    if (scratch == nullptr)
        Memory::OutOfMemory(bytes, MemoryTag::Container);
    MergeSort<T, Less, kStable>(elements, count, static_cast<T*>(scratch), less);
    if (scratch != local)
        Memory::Free(scratch);
}
} // namespace Detail

// Orders records by the text that textOf(record) gives (const char*, null as empty), ignoring
// case as CompareNoCase does. Short runs use a selection sort, so records with equal texts may
// end in any order.
template <class T, class TextOf>
void ByText(T* elements, u32 count, TextOf textOf)
{
    auto less = [&textOf](const T& a, const T& b) { return CompareNoCase(textOf(a), textOf(b)) < 0; };
    Detail::Run<T, decltype(less), false>(elements, count, less);
}

// Orders elements by less(a, b), keeping equal elements in their original order.
template <class T, class Less>
void Stable(T* elements, u32 count, Less less)
{
    Detail::Run<T, Less, true>(elements, count, less);
}
} // namespace Sort
