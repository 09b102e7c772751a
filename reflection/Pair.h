#pragma once

#include "core/Hash.h"

// Two values of one type, as tile coordinates use them; keys of tables and plain attribute values.
template <class T>
struct Pair
{
    T first{};
    T second{};

    bool operator==(const Pair&) const = default;
};

template <class T>
struct Hash<Pair<T>>
{
    u32 operator()(const Pair<T>& key) const { return HashCombine(u32(key.first), u32(key.second)); }
};
