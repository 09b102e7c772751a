#pragma once

#include "core/Array.h"
#include "core/String.h"
#include "reflection/Pair.h"
#include "reflection/RTTIObject.h"
#include "render/records/GraphicsEnums.h"
#include "render/records/TextureRsMgr.h"
#include "resources/RsMungeParams.h"

// The settings of the texture munger, read, held and written as data: nothing at run time acts
// on them. TextureParams are the settings of one texture; a Tweak overrides some of them for the
// textures it matches (by size, name, path or folder), every override unset (-1) at first.

struct TextureRsMgr::TextureParams : Object
{
    QUILL_RECORD(TextureRsMgr::TextureParams)
public:
    bool DisableCompression = false;
    bool CompressionDither = false;
    u32 CompressionQuality = 2;
    TextureFormat CompressedFormat = TextureFormat(0xFFFFFFFFu);
    u32 MaxSize = 0;
    u32 MaxMips = 0;
    u32 MinMipSize = 0;
    bool MipMapFilterWrap = false;
    bool NormalizeNormalMaps = true;
    bool SplitHighMips = false;
    bool UseMempool = false;
    bool SmoothBinaryAlpha = false;
    bool ExtractColorGrading = false;
    bool sRGBEnabled = false;
    bool sRGBToPWL = false;
    float sRGBToLinearThreshold = 1.0f;
    float MipMapFilterWidth = 0.95f;
    u32 ReduceLevels = 0;
    float AutoReduceTolerance = 0.0f;
    u32 AutoReduceMaxLevels = 0;
    bool EnforcePow2 = false;
    bool PreserveAspectRatio = false;
    bool NonPow2Mipmaps = true;
    bool UsePVRTC = false;
    bool IsUnused = false;

    static void DeclareAttributes(AttributeArray& list);
    // The fields as attributes of an object that holds the record at `base`, with the old names
    // that are read and never written.
    static void DeclareFields(AttributeArray& list, u32 base);
};

struct TextureRsMgr::Tweak : Object
{
    QUILL_RECORD(TextureRsMgr::Tweak)
public:
    TextureFormat CompressedFormat = TextureFormat(0xFFFFFFFFu);
    s32 DisableCompression = -1;
    s32 CompressionDither = -1;
    s32 CompressionQuality = -1;
    s32 MaxSize = -1;
    s32 MaxMips = -1;
    s32 MinMipSize = -1;
    s32 MipMapFilterWrap = -1;
    s32 SplitHighMips = -1;
    s32 SmoothBinaryAlpha = -1;
    s32 ExtractColorGrading = -1;
    s32 sRGBEnabled = -1;
    s32 sRGBToPWL = -1;
    float MipMapFilterWidth = -1.0f;
    s32 ReduceLevels = -1;
    float AutoReduceTolerance = -1.0f;
    s32 AutoReduceMaxLevels = -1;
    s32 EnforcePow2 = -1;
    s32 NonPow2Mipmaps = -1;
    s32 IsUnused = -1;
    Pair<int> MatchSize{-1, -1};

    // The match texts are kept with '/' separators and in lower case.
    String GetMatchName() const { return m_matchName; }
    void SetMatchName(const String& text) { Normalise(m_matchName, text); }
    String GetMatchPath() const { return m_matchPath; }
    void SetMatchPath(const String& text) { Normalise(m_matchPath, text); }
    String GetMatchDir() const { return m_matchDir; }
    void SetMatchDir(const String& text) { Normalise(m_matchDir, text); }

    static void DeclareAttributes(AttributeArray& list);

private:
    static void Normalise(String& out, const String& text);

    String m_matchName{MemoryTag::String};
    String m_matchPath{MemoryTag::String};
    String m_matchDir{MemoryTag::String};
};

class TextureRsMgr::MungeParams final : public RsMungeParams
{
    QUILL_RTTI(TextureRsMgr::MungeParams)
public:
    MungeParams() { Compression = true; }

    TextureParams params;

    Array<Tweak> GetTweakParams() const { return m_tweaks; }
    // The assigned tweaks go first, those held before after them.
    void SetTweakParams(const Array<Tweak>& tweaks);
    TextureParams GetDefaultParams() const { return params; }
    void SetDefaultParams(const TextureParams& value) { params = value; }

    static void DeclareAttributes(AttributeArray& list);

private:
    Array<Tweak> m_tweaks{MemoryTag::Object};
};

struct TextureRsMgr::TexturePtrData : Object
{
    QUILL_RECORD(TextureRsMgr::TexturePtrData)
public:
    Array<String> TextureFiles{MemoryTag::Object};
    s32 DesiredMip = 0;
    bool AsRectangle = false;

    static void DeclareAttributes(AttributeArray& list);
};
