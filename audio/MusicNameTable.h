#pragma once

#include "core/HashTable.h"
#include "core/LineCode.h"
#include "core/Name.h"
#include "reflection/RTTIObject.h"

// The localised title and artist of a piece of music.
struct MusicNameData : Object
{
    QUILL_RECORD(MusicNameData)
public:
    LineCode SongLineCode = LineCode(-1);
    LineCode ArtistLineCode = LineCode(-1);

    static void DeclareAttributes(AttributeArray& list);
};

// Music wave names to their display line codes ("MName").
class MusicNameTable final : public RTTIObject
{
    QUILL_RTTI(MusicNameTable)
public:
    static constexpr u32 kMaxKeyLength = 30;

    using Table = HashTable<Name, MusicNameData>;

    // A copy of the table.
    Table GetMusicNameData() const { return m_names; }
    // Inserts or replaces each entry of `names` under its key cut to its first 30 characters;
    // entries that `names` lacks stay.
    void SetMusicNameData(const Table& names);
    const Table& GetNames() const { return m_names; }

    static void DeclareAttributes(AttributeArray& list);
    static void RegisterResourceType();

private:
    Table m_names{MemoryTag::Sound};
};
