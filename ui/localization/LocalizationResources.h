#pragma once

#include "core/Array.h"
#include "core/HashTable.h"
#include "core/LineCode.h"
#include "core/Name.h"
#include "core/SortedArray.h"
#include "core/String.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"
#include "ui/UiResources.h"
#include "ui/localization/LineCodeData.h"

// Line codes ordered as unsigned numbers, so the entry of an empty name (-1) sorts last.
struct LineCodeLess
{
    bool operator()(const LineCode& a, const LineCode& b) const { return u32(a.GetCode()) < u32(b.GetCode()); }
};

// A table of localised lines ("STbl"): at most one record per line code, in ascending order of
// the code. Reading keeps the later of two entries of one code.
class StringTable final : public RTTIObject
{
    QUILL_RTTI(StringTable)
public:
    using Lines = SortedArray<LineCode, ::LineCodeData, LineCodeLess>;
    StringTable() : lines(MemoryTag::Localization) {}

    Lines lines; // the attribute "LineCodeData"

    static void DeclareAttributes(AttributeArray& list);
};

// Character strings, as lines name their speakers, to the line code of the displayed name.
class CharacterNames final : public RTTIObject
{
    QUILL_RTTI(CharacterNames)
public:
    HashTable<String, LineCode> CharNames{MemoryTag::Localization};

    static void DeclareAttributes(AttributeArray& list);
};

// The string tables and sound projects of one language of a story.
struct LanguageData : Object
{
    QUILL_RECORD(LanguageData)
public:
    Array<RsRef<StringTable>> StringTables;
    Array<String> AudioProjects;
    LineCode LocalizedLanguageCode;
    u32 VideoSoundIndex = 0;

    static void DeclareAttributes(AttributeArray& list);
};

// The language data of a story: one LanguageData per language and the story's character map.
class Story final : public RTTIObject
{
    QUILL_RTTI(Story)
public:
    static constexpr u32 kLanguageCount = 6;

    Name StoryName;
    LanguageData Languages[kLanguageCount];
    RsRef<CharacterNames> CharacterNameMap;

    static void DeclareAttributes(AttributeArray& list);
};

namespace LocalizationResources
{
// Registers the four resource types and the reflected classes once.
void RegisterTypes();
} // namespace LocalizationResources
