#pragma once

#include "core/Array.h"
#include "core/HashTable.h"
#include "core/String.h"
#include "platform/flash/GKitInterfaces.h"
#include "reflection/AttributeValue.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"

class GFxLoader;

// The real font and style an indirect font name maps to.
struct FontMapTarget : Object
{
    QUILL_RECORD(FontMapTarget)
public:
    String FontName;
    GFxFontMap::MapFontFlags Flags = GFxFontMap::MFF_Normal;

    static void DeclareAttributes(AttributeArray& list);
};

// A font map entry's text form is the pair "<\"real font name\", FLAGS>"; the older block form
// "FontMapTarget { FontName = ...; Flags = ...; }" still reads. Compiled as the name's length,
// its characters and the flags word.
template <>
struct AttributeValue<FontMapTarget>
{
    static constexpr u32 kFlags = 0;
    static constexpr bool kNeverDefault = true;
    static constexpr u32 kValueSize = 0;

    static void Write(OutputDataStream& stream, const FontMapTarget& value);
    static void Read(InputDataStream& stream, FontMapTarget& value);
    static bool Equal(const FontMapTarget&, const FontMapTarget&) { return false; }
    static bool Compile(CompiledWords& words, CompiledBytes& bytes, InputDataStream& stream);
    static void Apply(CompiledCursor& cursor, FontMapTarget& target, const uptr* words, const u8* bytes);
};

// One font set-up: the font library movie and the indirect names it serves.
struct FontMapper : Object
{
    QUILL_RECORD(FontMapper)
public:
    String SharedFontFile;
    HashTable<String, FontMapTarget> FontMap{MemoryTag::Flash};

    static void DeclareAttributes(AttributeArray& list);
};

// Which font set-up each language uses ("Flcfg", the resource "UI/FlashConfig").
class FlashConfig final : public RTTIObject
{
    QUILL_RTTI(FlashConfig)
public:
    static constexpr u32 kLanguageCount = 6;

    u32 FontIndexMap[kLanguageCount] = {};
    Array<FontMapper> FontMapping{MemoryTag::Flash};

    static void DeclareAttributes(AttributeArray& list);
    // Registers the flag names, the class and the resource type once.
    static void Register();

    static RsRef<FlashConfig> LookupRef();
    // The loaded instance with one acquisition (give it back with Release), or null.
    static FlashConfig* Acquire(RsRef<FlashConfig> handle);
    static void Release(RsRef<FlashConfig> handle);

    // Fills the font map for the text language from the set-up the configuration names, and
    // replaces the font movie (null when there is none). Without a configuration, or when the
    // language is none or its set-up index names no set-up, the built-in set-up is used.
    static void SetupFonts(const FlashConfig* config, s32 textLanguage, GFxLoader& loader, GFxMovieDef*& fontMovie,
                           GFxFontMap& fontMap);
};
