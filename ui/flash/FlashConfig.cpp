/*
 * Chooses the fonts that Flash movies use for a text language, from a configuration resource or
 * from a built-in set-up. The attribute lists describe the resource's members, while a font map
 * entry has its own text form and a packed byte form, which Compile writes and Apply unpacks. A
 * user takes a handle from LookupRef, turns it into an instance with Acquire, passes that to
 * SetupFonts and gives it back through Release with the same handle. SetupFonts also takes null,
 * so a configuration that did not load leads to the built-in fonts.
 */
#include "ui/flash/FlashConfig.h"

#include "core/Enum.h"
#include "platform/flash/GFxPlayer.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "ui/UiResources.h"

#include <atomic>

// The block text form is read through this list, so the quoted names are the ones such text has to
// use.
void FontMapTarget::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<String>("FontName", false, QUILL_MEMBER_POSITION(FontMapTarget, FontName)));
    list.Add(
        new ReferenceAttribute<GFxFontMap::MapFontFlags>("Flags", false, QUILL_MEMBER_POSITION(FontMapTarget, Flags)));
}
QUILL_RECORD_DEFINE(FontMapTarget, &FontMapTarget::DeclareAttributes)

void AttributeValue<FontMapTarget>::Write(OutputDataStream& stream, const FontMapTarget& value)
{
    stream.WriteDelimiter(kDelimVectorBegin);
    AttributeValue<String>::Write(stream, value.FontName);
    AttributeValue<GFxFontMap::MapFontFlags>::Write(stream, value.Flags);
    stream.WriteDelimiter(kDelimVectorEnd);
}

void AttributeValue<FontMapTarget>::Read(InputDataStream& stream, FontMapTarget& value)
{
    // The opening delimiter decides the form, so it is tested before any value is read. Without it
    // the text is taken as the block form and filled in by attribute name.
    if (!stream.ExpectDelimiter(kDelimVectorBegin, true))
    {
        Attribute::ReadTyped(stream, &value, FontMapTarget::GetAttributes());
        return;
    }
    AttributeValue<String>::Read(stream, value.FontName);
    AttributeValue<GFxFontMap::MapFontFlags>::Read(stream, value.Flags);
    stream.EndVector();
}

// Going through Read makes both text forms compile to the same bytes. The name "Arial" gives a
// length word of 5, five characters without a terminator and a flags word, 13 bytes in all. On a
// stream error the bytes are already appended, so a false result means they must not be used.
bool AttributeValue<FontMapTarget>::Compile(CompiledWords& words, CompiledBytes& bytes, InputDataStream& stream)
{
    FontMapTarget value;
    Read(stream, value);
    const u32 length = u32(value.FontName.Length());
    AttributeValueDetail::AppendBytes(bytes, length);
    if (length > 0)
        bytes.AppendRange(reinterpret_cast<const u8*>(value.FontName.CStr()), length);
    AttributeValueDetail::AppendBytes(bytes, s32(value.Flags));
    (void)words;
    return !stream.HasErrors();
}

void AttributeValue<FontMapTarget>::Apply(CompiledCursor& cursor, FontMapTarget& target, const uptr*, const u8* bytes)
{
    u32 length = 0;
    AttributeValueDetail::LoadBytes(length, bytes);
    // An empty name has no characters stored, so the target's old name is dropped instead of
    // assigned.
    if (length == 0)
        target.FontName.Free();
    else
        target.FontName.Assign(reinterpret_cast<const char*>(bytes + 4), int(length));
    s32 flags = 0;
    // The flags follow the characters without padding, so their offset depends on the name: 4 + 5
    // = 9 for "Arial", which is not aligned for a direct 32-bit read.
    AttributeValueDetail::LoadBytes(flags, bytes + 4 + length);
    target.Flags = GFxFontMap::MapFontFlags(flags);
    // The step must equal what Compile appended, 13 bytes for "Arial", or the next value would be
    // read from the wrong place.
    cursor.bytes += 4 + length + 4;
}

void FontMapper::DeclareAttributes(AttributeArray& list)
{
    list.Add(
        new ReferenceAttribute<String>("SharedFontFile", false, QUILL_MEMBER_POSITION(FontMapper, SharedFontFile)));
    list.Add(new ReferenceAttribute<HashTable<String, FontMapTarget>>("FontMap", false,
                                                                      QUILL_MEMBER_POSITION(FontMapper, FontMap)));
}
QUILL_RECORD_DEFINE(FontMapper, &FontMapper::DeclareAttributes)

void FlashConfig::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ArrayAttribute<u32>("FontIndexMap", false, QUILL_MEMBER_POSITION(FlashConfig, FontIndexMap),
                                     kLanguageCount, &typeid(Languages::Language)));
    list.Add(new ReferenceAttribute<Array<FontMapper>>("FontMapping", false,
                                                       QUILL_MEMBER_POSITION(FlashConfig, FontMapping)));
}
QUILL_RTTI_DEFINE(FlashConfig, RTTIObject, MemoryTag::Flash, RTTICreate<FlashConfig>, &FlashConfig::DeclareAttributes,
                  nullptr)

namespace
{
RsObjectManager<FlashConfig> s_flashConfigManager(MemoryTag::Flash);
RsTypeDescriptor s_flashConfigType = {
    "FlashConfig", "Flcfg", "Flash configuration info", u32(sizeof(FlashConfig)), 0, 0, 0, 0, &s_flashConfigManager};

void BuiltInFonts(GFxLoader& loader, GFxMovieDef*& fontMovie, GFxFontMap& fontMap)
{
    GFxMovieDef* movie =
        loader.HasImplementation() ? loader.CreateMovie("Data/UI/Fonts/Opt/ImportedFonts.gfx") : nullptr;
    // The caller's reference to the previous movie is given up before the pointer is overwritten.
    // Without a loader implementation the pointer becomes null, yet the names below are still
    // mapped.
    GRelease(fontMovie);
    fontMovie = movie;
    fontMap.MapFont("$Fancy", "Schreibweise", GFxFontMap::MFF_Normal, 1.0f);
    fontMap.MapFont("$Menu", "Trade Gothic LT Std Extended", GFxFontMap::MFF_Normal, 1.0f);
}
} // namespace

void FlashConfig::Register()
{
    static std::atomic<bool> s_registered{false};
    // The exchange returns the earlier value, so just the first caller goes on, even when two
    // threads arrive together.
    if (s_registered.exchange(true))
        return;
    // Enum names go in before the resource type is registered, because its attributes are typed by
    // these enums.
    Languages::Register();
    const std::type_info& flags = typeid(GFxFontMap::MapFontFlags);
    Enum::AddValue(flags, "MFF_Normal", GFxFontMap::MFF_Normal);
    Enum::AddValue(flags, "MFF_Italic", GFxFontMap::MFF_Italic);
    Enum::AddValue(flags, "MFF_Bold", GFxFontMap::MFF_Bold);
    Enum::AddValue(flags, "MFF_BoldItalic", GFxFontMap::MFF_BoldItalic);
    Enum::AddValue(flags, "MFF_Original", GFxFontMap::MFF_Original);
    (void)StaticType();
    UiResources::RegisterType(s_flashConfigType, &FlashConfig::GetAttributes, &RsWriteObject<FlashConfig>,
                              &RsReadObject<FlashConfig>);
}

RsRef<FlashConfig> FlashConfig::LookupRef()
{
    return RsRef<FlashConfig>(RsHandle(UiResources::Lookup("UI/FlashConfig", ClassName())));
}

FlashConfig* FlashConfig::Acquire(RsRef<FlashConfig> handle)
{
    // An invalid handle gives null here and is ignored by Release, so callers can pass on a failed
    // lookup unchecked.
    return handle.IsValid() ? static_cast<FlashConfig*>(UiResources::Acquire(handle.GetWord(), ClassName())) : nullptr;
}

void FlashConfig::Release(RsRef<FlashConfig> handle)
{
    if (handle.IsValid())
        UiResources::Release(handle.GetWord(), ClassName());
}

void FlashConfig::SetupFonts(const FlashConfig* config, s32 textLanguage, GFxLoader& loader, GFxMovieDef*& fontMovie,
                             GFxFontMap& fontMap)
{
    // A language of none, or an index naming no set-up, would read outside the tables.
    if (config == nullptr || textLanguage < 0 || textLanguage >= s32(kLanguageCount) ||
        config->FontIndexMap[textLanguage] >= config->FontMapping.Count())
    {
        BuiltInFonts(loader, fontMovie, fontMap);
        return;
    }
    // Two steps lead to the set-up: with FontIndexMap holding 0, 0, 1, 0, 0, 0, language 2 gives
    // index 1 and so the second FontMapping entry. Several languages can share one entry this way.
    const FontMapper& setup = config->FontMapping[config->FontIndexMap[textLanguage]];
    GFxMovieDef* movie = !setup.SharedFontFile.IsEmpty() && loader.HasImplementation()
                             ? loader.CreateMovie(setup.SharedFontFile.CStr())
                             : nullptr;
    // The new movie is created before the old reference is dropped. A set-up without a font file,
    // or a failed load, leaves null here rather than the previous language's movie.
    GRelease(fontMovie);
    fontMovie = movie;
    // Entries are added to the map as it stands; nothing here removes names mapped earlier.
    for (const auto& entry : setup.FontMap)
        fontMap.MapFont(entry.key.CStr(), entry.value.FontName.CStr(), entry.value.Flags, 1.0f);
}
