/*
 * Ties the names used in texture settings data to members of the settings records, so that
 * reflection can read and write them. Plain fields are reached by their position in the object,
 * while the match texts, the tweak list and the default parameters go through getter and setter
 * pairs because assigning them does more than a copy into one field. One shared routine declares
 * the parameter fields both for the standalone record and for the munge parameters that embed it.
 * Older names stay readable through extra attributes that point at the current members.
 */
#include "render/records/TextureMungeParams.h"

#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/TypedAttribute.h"

#include <string>

namespace
{
using TexParams = TextureRsMgr::TextureParams;
using TexTweak = TextureRsMgr::Tweak;
using TexMunge = TextureRsMgr::MungeParams;

// The position counts from the start of the object whose attribute list is being filled, so a
// record embedded in another object must have its own position added first.
template <class T>
Attribute* TextureField(const char* name, u32 position)
{
    return new ReferenceAttribute<T>(name, false, position);
}

// An old name: read into the field, never written.
template <class T>
Attribute* TextureFieldAlias(const char* name, u32 position)
{
    Attribute* attribute = new ReferenceAttribute<T>(name, true, position);
    // The alias and the current name refer to the same member. With this flag left set, one value
    // would be written under two names.
    attribute->ClearFlags(kAttrWritten);
    return attribute;
}
} // namespace

void TexParams::DeclareFields(AttributeArray& list, u32 base)
{
// The member's own name becomes the name in the data, so renaming a member also renames its entry.
// Existing data then needs an alias like those at the end of this function.
#define QUILL_TEX_FIELD(type, field) list.Add(TextureField<type>(#field, base + QUILL_MEMBER_POSITION(TexParams, field)))
    QUILL_TEX_FIELD(bool, DisableCompression);
    QUILL_TEX_FIELD(bool, CompressionDither);
    QUILL_TEX_FIELD(u32, CompressionQuality);
    QUILL_TEX_FIELD(TextureFormat, CompressedFormat);
    QUILL_TEX_FIELD(u32, MaxSize);
    QUILL_TEX_FIELD(u32, MaxMips);
    QUILL_TEX_FIELD(u32, MinMipSize);
    QUILL_TEX_FIELD(bool, MipMapFilterWrap);
    QUILL_TEX_FIELD(bool, NormalizeNormalMaps);
    QUILL_TEX_FIELD(bool, SplitHighMips);
    QUILL_TEX_FIELD(bool, UseMempool);
    QUILL_TEX_FIELD(bool, SmoothBinaryAlpha);
    QUILL_TEX_FIELD(bool, ExtractColorGrading);
    QUILL_TEX_FIELD(bool, sRGBEnabled);
    QUILL_TEX_FIELD(bool, sRGBToPWL);
    QUILL_TEX_FIELD(float, sRGBToLinearThreshold);
    QUILL_TEX_FIELD(float, MipMapFilterWidth);
    QUILL_TEX_FIELD(u32, ReduceLevels);
    QUILL_TEX_FIELD(float, AutoReduceTolerance);
    QUILL_TEX_FIELD(u32, AutoReduceMaxLevels);
    QUILL_TEX_FIELD(bool, EnforcePow2);
    QUILL_TEX_FIELD(bool, PreserveAspectRatio);
    QUILL_TEX_FIELD(bool, NonPow2Mipmaps);
    QUILL_TEX_FIELD(bool, UsePVRTC);
    QUILL_TEX_FIELD(bool, IsUnused);
#undef QUILL_TEX_FIELD
    // These share storage with the fields above: reading EnableGamma as true sets sRGBEnabled. If
    // data holds both names, whichever is assigned last stands.
    list.Add(TextureFieldAlias<bool>("EnableGamma", base + QUILL_MEMBER_POSITION(TexParams, sRGBEnabled)));
    list.Add(TextureFieldAlias<bool>("ConvertGammaToPWL", base + QUILL_MEMBER_POSITION(TexParams, sRGBToPWL)));
    list.Add(TextureFieldAlias<float>("GammaToLinearThreshold",
                                      base + QUILL_MEMBER_POSITION(TexParams, sRGBToLinearThreshold)));
    list.Add(TextureFieldAlias<bool>("DontCompress", base + QUILL_MEMBER_POSITION(TexParams, DisableCompression)));
}

void TexParams::DeclareAttributes(AttributeArray& list)
{
    // The record is itself the object here, so its fields start at 0; TexMunge passes the position
    // of its params member instead.
    DeclareFields(list, 0);
}

QUILL_RECORD_DEFINE(TextureRsMgr::TextureParams, &TexParams::DeclareAttributes)

void TexTweak::Normalise(String& out, const String& text)
{
    // The work is done on a copy, and out is assigned only once the whole text is converted.
    std::string copy(text.CStr());
    for (char& c : copy)
    {
        // For example, "Textures\Wall_A.DDS" becomes "textures/wall_a.dds". Only the letters A to
        // Z are lowered; other bytes pass through unchanged.
        if (c == '\\')
            c = '/';
        else if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    out.Assign(copy.c_str());
}

void TexTweak::DeclareAttributes(AttributeArray& list)
{
// The types must match the members of Tweak, not those of TextureParams. Switches are s32 here
// because a bool could not keep the unset value -1 apart from 0 and 1.
#define QUILL_TWEAK_FIELD(type, field) list.Add(TextureField<type>(#field, QUILL_MEMBER_POSITION(TexTweak, field)))
    QUILL_TWEAK_FIELD(TextureFormat, CompressedFormat);
    QUILL_TWEAK_FIELD(s32, DisableCompression);
    QUILL_TWEAK_FIELD(s32, CompressionDither);
    QUILL_TWEAK_FIELD(s32, CompressionQuality);
    QUILL_TWEAK_FIELD(s32, MaxSize);
    QUILL_TWEAK_FIELD(s32, MaxMips);
    QUILL_TWEAK_FIELD(s32, MinMipSize);
    QUILL_TWEAK_FIELD(s32, MipMapFilterWrap);
    QUILL_TWEAK_FIELD(s32, SplitHighMips);
    QUILL_TWEAK_FIELD(s32, SmoothBinaryAlpha);
    QUILL_TWEAK_FIELD(s32, ExtractColorGrading);
    QUILL_TWEAK_FIELD(s32, sRGBEnabled);
    QUILL_TWEAK_FIELD(s32, sRGBToPWL);
    QUILL_TWEAK_FIELD(float, MipMapFilterWidth);
    QUILL_TWEAK_FIELD(s32, ReduceLevels);
    QUILL_TWEAK_FIELD(float, AutoReduceTolerance);
    QUILL_TWEAK_FIELD(s32, AutoReduceMaxLevels);
    QUILL_TWEAK_FIELD(s32, EnforcePow2);
    QUILL_TWEAK_FIELD(s32, NonPow2Mipmaps);
    QUILL_TWEAK_FIELD(s32, IsUnused);
    QUILL_TWEAK_FIELD(Pair<int>, MatchSize);
#undef QUILL_TWEAK_FIELD
    list.Add(TextureFieldAlias<s32>("EnableGamma", QUILL_MEMBER_POSITION(TexTweak, sRGBEnabled)));
    list.Add(TextureFieldAlias<s32>("ConvertGammaToPWL", QUILL_MEMBER_POSITION(TexTweak, sRGBToPWL)));
    // The match texts use accessors so that text read from data passes through Normalise. Binding
    // the members by position would store it as typed.
    list.Add(new AccessorAttribute<String, TexTweak>("MatchName", false, &TexTweak::GetMatchName,
                                                     &TexTweak::SetMatchName));
    list.Add(new AccessorAttribute<String, TexTweak>("MatchPath", false, &TexTweak::GetMatchPath,
                                                     &TexTweak::SetMatchPath));
    list.Add(new AccessorAttribute<String, TexTweak>("MatchDir", false, &TexTweak::GetMatchDir,
                                                     &TexTweak::SetMatchDir));
}

QUILL_RECORD_DEFINE(TextureRsMgr::Tweak, &TexTweak::DeclareAttributes)

void TexMunge::SetTweakParams(const Array<Tweak>& tweaks)
{
    // Assigning adds to the list and does not replace it: with {A} held, setting {B, C} gives {B,
    // C, A}. Duplicates are kept.
    Array<Tweak> merged(MemoryTag::Object);
    merged.Reserve(tweaks.Count() + m_tweaks.Count());
    for (const Tweak& tweak : tweaks)
        merged.Add(tweak);
    for (const Tweak& tweak : m_tweaks)
        merged.Add(tweak);
    m_tweaks = merged;
}

void TexMunge::DeclareAttributes(AttributeArray& list)
{
    // The fields of params appear directly under the munge parameters' own names, with no nested
    // record around them.
    TexParams::DeclareFields(list, QUILL_MEMBER_POSITION(TexMunge, params));
    Attribute* defaults = new AccessorAttribute<TexParams, TexMunge>("DefaultParams", true, &TexMunge::GetDefaultParams,
                                                                     &TexMunge::SetDefaultParams);
    // DefaultParams is another way to fill the same params member, and its setter replaces all of
    // it at once. It is not written because the fields declared above already carry those values.
    defaults->ClearFlags(kAttrWritten);
    list.Add(defaults);
    list.Add(new AccessorAttribute<Array<Tweak>, TexMunge>("TweakParams", false, &TexMunge::GetTweakParams,
                                                           &TexMunge::SetTweakParams));
}

QUILL_RTTI_DEFINE(TextureRsMgr::MungeParams, RsMungeParams, MemoryTag::Object, RTTICreate<TextureRsMgr::MungeParams>,
                  &TexMunge::DeclareAttributes, nullptr)

void TextureRsMgr::TexturePtrData::DeclareAttributes(AttributeArray& list)
{
    using Self = TextureRsMgr::TexturePtrData;
    list.Add(TextureField<Array<String>>("TextureFiles", QUILL_MEMBER_POSITION(Self, TextureFiles)));
    list.Add(TextureField<s32>("DesiredMip", QUILL_MEMBER_POSITION(Self, DesiredMip)));
    list.Add(TextureField<bool>("AsRectangle", QUILL_MEMBER_POSITION(Self, AsRectangle)));
}

QUILL_RECORD_DEFINE(TextureRsMgr::TexturePtrData, &TextureRsMgr::TexturePtrData::DeclareAttributes)
