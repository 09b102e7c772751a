#pragma once

#include "core/Types.h"

// Layout of a pack's header file (the table of contents beside the "~p" data file). Every
// number in it is big-endian and is read and written field by field.
//
// Header (88 bytes), then, at the offsets it names: the type table (per type a u32 length that
// counts the terminating zero, the name and its zero, three u32 words kept uninterpreted), the
// name table (zero-terminated names addressed by byte offset), the entry table (two u64 words
// per entry), the header-index table (a u16 per entry) and the entry-header table (four u32 per
// entry header).
namespace RsPackFormat
{
constexpr u32 kHeaderSize = 88;
constexpr char kMagic[4] = {'l', 'w', 'p', 'f'};
constexpr u8 kVersion = 5;
constexpr u8 kFlagRandomAccess = 0x1; // the data file is read at any offset and length

// Byte offsets inside the header.
constexpr u32 kOffMagic = 0;
constexpr u32 kOffVersion = 4;
constexpr u32 kOffFlags = 5;
constexpr u32 kOffReserved = 6; // u16, must be 0
constexpr u32 kOffTypeTable = 8;
constexpr u32 kOffNameTable = 16;
constexpr u32 kOffTypeCount = 24;
constexpr u32 kOffNameTableSize = 28;
constexpr u32 kOffEntryCount = 32;
constexpr u32 kOffKeptA = 40; // kept with the header, not interpreted
constexpr u32 kOffKeptB = 48;
constexpr u32 kOffEntryTable = 56;
constexpr u32 kOffHeaderIndexTable = 64;
constexpr u32 kOffEntryHeaderTable = 72;
constexpr u32 kOffEntryHeaderCount = 80;

constexpr u32 kEntrySize = 16;
constexpr u32 kEntryHeaderSize = 16;
constexpr u32 kTypeWordCount = 3;
constexpr u32 kMaxTypeNameLength = 64; // a longer name keeps its first 63 characters

// A bit field of one entry word: value = (word >> shift) & mask.
struct Field
{
    u32 shift;
    u64 mask;

    constexpr u64 Get(u64 word) const { return (word >> shift) & mask; }
    constexpr u64 Put(u64 value) const { return (value & mask) << shift; }
    constexpr bool Fits(u64 value) const { return value <= mask; }
};

// Entry word 0.
constexpr Field kTailSize = {1, (1ull << 18) - 1};
constexpr Field kNameOffset = {19, (1ull << 21) - 1};
constexpr Field kLoadedSize = {40, (1ull << 24) - 1}; // the main part after decompression, tail excluded

// Entry word 1.
constexpr Field kCompression = {2, (1ull << 3) - 1};
constexpr Field kTypeIndex = {5, (1ull << 7) - 1};
constexpr Field kStoredSize = {12, (1ull << 23) - 1}; // bytes in the data file: tail and main part
constexpr Field kDataOffset = {35, (1ull << 29) - 1};

// Compression kinds of entry data.
constexpr u8 kStored = 1;
constexpr u8 kZlib = 2;
constexpr u8 kLzf = 4;
} // namespace RsPackFormat
