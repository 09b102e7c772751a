#pragma once

#include "core/Types.h"

#include <type_traits>

// The engine's hash functions. Texts hash by FNV-1a followed by a mixing step (the Name table
// uses the same steps over signed bytes); integers, enumerations and pointers by one
// multiply-and-fold; byte ranges by MurmurHash2.

constexpr u32 kHashBasis = 2166136261u;
constexpr u32 kFnvPrime = 16777619u;
constexpr u32 kMurmurMultiplier = 0x5bd1e995u;

// Spreads the FNV state over all 32 bits, so that the low bits alone can pick a slot.
constexpr u32 HashFinish(u32 h)
{
    u32 x = h * 8193u;
    x ^= x >> 7;
    x *= 9u;
    x ^= x >> 17;
    return x * 33u;
}

// FNV-1a over the bytes of a zero-terminated text taken unsigned, then the mixing step.
u32 HashString(u32 basis, const char* text);
// The same over `length` bytes, which may contain zeros.
u32 HashString(u32 basis, const char* text, u32 length);

constexpr u32 HashMix(u32 k)
{
    const u32 m = k * kMurmurMultiplier;
    return m ^ (m >> 24) ^ kMurmurMultiplier;
}

constexpr u32 HashCombine(u32 h, u32 k)
{
    const u32 m = k * kMurmurMultiplier;
    return (h * kMurmurMultiplier) ^ (m >> 24) ^ m;
}

// MurmurHash2 of `length` bytes (little-endian words) starting from `start` xor `length`.
u32 HashBytes(const void* data, u32 length, u32 start);

// The hash functor of hash-table keys; each key type that needs one specialises it
// (Name and String beside their classes).
template <class K, class Enable = void>
struct Hash;

template <class K>
struct Hash<K, std::enable_if_t<std::is_integral_v<K> || std::is_enum_v<K>>>
{
    u32 operator()(K key) const { return HashMix(u32(key)); }
};

// Pointers are at least 4-aligned: the two low bits carry nothing.
template <class T>
struct Hash<T*>
{
    u32 operator()(const T* key) const { return HashMix(u32(uptr(key) >> 2)); }
};

template <class K>
struct IsEqual
{
    bool operator()(const K& a, const K& b) const { return a == b; }
};

// Zero-terminated texts as keys: hashed and compared by their bytes, not their address.
template <>
struct Hash<const char*>
{
    u32 operator()(const char* key) const { return HashString(kHashBasis, key); }
};

template <>
struct IsEqual<const char*>
{
    bool operator()(const char* a, const char* b) const { return __builtin_strcmp(a, b) == 0; }
};
