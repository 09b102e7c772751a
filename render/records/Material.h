#pragma once

#include "core/Array.h"
#include "core/String.h"
#include "core/Types.h"
#include "core/Vector.h"
#include "reflection/GraphicsTypes.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"
#include "render/records/GraphicsEnums.h"

class Texture;
struct ShaderId;

// How one mesh subset is shaded: the effect, up to eleven texture slots, colours, tilings,
// layers, transparency, and the values derived from them that the draw code reads without
// further work (flag word, shader class, pass masks, texture slot mask, effective blend mode).
// Every setter that can change a derived value recomputes them, so a material built in code and
// one read from text end in the same state. A material file is the text of its attributes; the
// old names of the normal-map attributes are still read but never written.
class Material final : public Object
{
    QUILL_RECORD(Material)
public:
    static constexpr u32 kSlotCount = 11;
    static constexpr u32 kNoHandle = 0xFFFFFFF0u;

    enum Flags : u16
    {
        kFlagImageProcessBlocker = 0x0001,
        kFlagNormal1UseLayerAlpha = 0x0002,
        kFlagDoubleSided = 0x0008,
        kFlagAdditiveUseSpec = 0x0010,
        kFlagTransparent = 0x0020,
        kFlagShaderMesh = 0x0080,
        kFlagShaderHair = 0x0100,
        kFlagShaderVolumeFog = 0x0200,
        kFlagSceneImage = 0x0400,
        kFlagShaderHairOrFur = 0x0800,
        kFlagDepthPrepass = 0x1000,
        kFlagShaderMeshOrHair = 0x2000,
        kFlagSpecular = 0x4000,
    };

    Material();

    // The effect by record; no effect when it is the current one.
    void SetShader(const ShaderId* shader);
    // An empty name selects "RenderMesh".
    void SetShaderName(const char* name);
    const char* GetShaderName() const;
    const ShaderId* GetShader() const { return m_shader; }

    void SetTransparency(float value);
    // Stores the mode and recomputes the derived state (the effective mode with it).
    void SetBlendMode(u32 mode);
    void SetSpecularReflectance(u32 layer, float value); // layer 0 base, 1 and 2 the layers
    void SetEnvironmentMapIntensity(float value);
    void SetLayerStrength(u32 layer, float value); // layer 1 or 2
    void SetLayerMaskedBlendWidth(u32 layer, float value);
    void SetSceneImageStrength(float value);
    void SetLightBloomStrength(float value);
    void SetImageProcessBlocker(bool on);
    void SetFlag(u16 flag, bool on); // the flags that only change themselves (0x2, 0x8, 0x10, 0x1000)
    // Second-UV bits 1, 2, 3, 4, 5, 9 and 10 (one per texture slot that may sample it).
    void SetSecondUV(u32 slot, bool on);
    void SetTiling(u32 slot, float tiling); // slots 0-5, 9 and 10

    // One float per slot: 4.8656852e-07 / tiling, the largest float for a tiling below 0.00001,
    // and 0 for the slots without a tiling (6, 7, 8).
    void GetMipConstants(float out[kSlotCount]) const;
    // Keeps the upper 16 bits of each of the first (at most 11) floats.
    void SetMipConstants(const float* values, u32 count);

    u16 GetFlags() const { return m_flags; }
    u8 GetShaderClass() const { return m_shaderClass; }
    u32 GetBlendMode() const { return m_blendMode; }
    u32 GetEffectiveBlendMode() const { return m_effectiveBlendMode; }
    u32 GetPassMask() const { return m_passMask; }
    u32 GetAlternatePassMask() const { return m_alternatePassMask; }
    u16 GetTextureSlotMask() const { return m_textureSlotMask; }
    u16 GetSecondUVMask() const { return m_secondUVMask; }
    float GetSecondUVFloat(u32 slot) const { return (m_secondUVMask >> slot) & 1 ? 1.0f : 0.0f; }
    u16 GetMipConstantKey(u32 slot) const { return m_mipConstantKeys[slot]; }
    float GetTiling(u32 slot) const { return m_tilings[slot]; }

    // Appends, in slot order, the valid texture handles of the slots in use (CollectTextures) or
    // of the slots the mask leaves out (CollectTexturesOutsideMask).
    void CollectTextures(Array<u32>& handles) const;
    void CollectTexturesOutsideMask(Array<u32>& handles) const;
    // When enabled, queues a load at priority 100 of every texture of a slot in use that is not
    // loaded yet; nothing waits.
    void PrefetchTextures(bool enabled) const;
    // Stamps the loaded texture of every slot, in the slot mask or not, as used in this render
    // frame (Texture::MarkUsed); answers how many were stamped.
    u32 TouchResidentTextures() const;
    // The slots whose textures need their high mip levels at these sizes (the upper 16 bits of
    // uv1Key where the slot reads the second UV set, else of uv0Key, below the slot's mip key)
    // have their loaded textures stamped; answers how many slots need them, stamped or not.
    u32 TouchTexturesForMipKeys(u32 uv0Key, u32 uv1Key) const;
    // Loads the diffuse texture at priority 1000 and waits, unless it is loaded and requested.
    void EnsureDiffuseLoaded() const;

    // A material made at run time takes a row of the Material type, held in use, so that a
    // handle can name it; the maker keeps the material (RuntimeRows::Detach gives the row back).
    // No handle without a resource system.
    static u32 Register(Material* material);
    // The material a handle names, loading it at priority 1000 and waiting when it is not there;
    // null for an unbound handle or a load that produced nothing.
    static Material* Resolve(u32 handle);

    // The reflected attribute list (also the text format of a material file).
    static void DeclareAttributes(AttributeArray& list);

    RsRef<Texture> textures[kSlotCount];
    vec3 diffuseColor{1.0f, 1.0f, 1.0f};
    float diffuseIntensity = 1.0f;
    float fresnel = 1.0f;
    float gloss[4] = {};
    float sunlightStrength = 1.0f;
    vec3 environmentMapColor{1.0f, 1.0f, 1.0f};
    vec3 rimLightColor{1.0f, 1.0f, 1.0f};
    float rimLightIntensity = 0.0f;
    float rimLightWidth = 1.0f;
    float incandescence = 0.0f;
    float normal1Scale = 1.0f;
    float detailNormalScale = 1.0f;
    float detailScale = 1.0f;
    float detailNormalTiling = 1.0f;
    u8 layerBlend[2] = {};
    float depthPrepassThreshold = 0.8f;
    vec4 customVectors[5] = {};

    // Accessors of the attribute list, one per attribute whose setter does more than store.
    String GetShaderNameAttr() const;
    void SetShaderNameAttr(const String& name) { SetShaderName(name.CStr()); }
    float GetTransparency() const { return m_transparency; }
    void SetTransparencyAttr(const float& value) { SetTransparency(value); }
    BlendModes GetBlendModeAttr() const { return BlendModes(m_blendMode); }
    void SetBlendModeAttr(const BlendModes& mode) { SetBlendMode(u32(mode)); }
    float GetEnvironmentMapIntensity() const { return m_environmentMapIntensity; }
    void SetEnvironmentMapIntensityAttr(const float& value) { SetEnvironmentMapIntensity(value); }
    float GetSceneImageStrength() const { return m_sceneImageStrength; }
    void SetSceneImageStrengthAttr(const float& value) { SetSceneImageStrength(value); }
    float GetLightBloomStrength() const { return m_lightBloomStrength; }
    void SetLightBloomStrengthAttr(const float& value) { SetLightBloomStrength(value); }
    bool GetImageProcessBlocker() const { return (m_flags & kFlagImageProcessBlocker) != 0; }
    void SetImageProcessBlockerAttr(const bool& on) { SetImageProcessBlocker(on); }
    Array<float> GetMipConstantsAttr() const;
    void SetMipConstantsAttr(const Array<float>& values) { SetMipConstants(values.Data(), values.Count()); }
    template <u32 Layer>
    float GetSpecularAt() const { return m_specular[Layer]; }
    template <u32 Layer>
    void SetSpecularAt(const float& value) { SetSpecularReflectance(Layer, value); }
    template <u32 Layer>
    float GetLayerStrengthAt() const { return m_layerStrength[Layer - 1]; }
    template <u32 Layer>
    void SetLayerStrengthAt(const float& value) { SetLayerStrength(Layer, value); }
    template <u32 Layer>
    float GetLayerMaskedBlendWidthAt() const { return m_layerMaskedBlendWidth[Layer - 1]; }
    template <u32 Layer>
    void SetLayerMaskedBlendWidthAt(const float& value) { SetLayerMaskedBlendWidth(Layer, value); }
    template <u32 Layer>
    LayerBlendMode GetLayerBlendAt() const { return LayerBlendMode(layerBlend[Layer - 1]); }
    template <u32 Layer>
    void SetLayerBlendAt(const LayerBlendMode& mode) { layerBlend[Layer - 1] = u8(mode); }
    template <u32 Slot>
    bool GetSecondUVAt() const { return ((m_secondUVMask >> Slot) & 1u) != 0; }
    template <u32 Slot>
    void SetSecondUVAt(const bool& on) { SetSecondUV(Slot, on); }
    template <u16 Flag>
    bool GetFlagAt() const { return (m_flags & Flag) != 0; }
    template <u16 Flag>
    void SetFlagAt(const bool& on) { SetFlag(Flag, on); }

private:
    void UpdateDerivedState();

    const ShaderId* m_shader = nullptr;
    u8 m_shaderClass = 0;
    u16 m_flags = 0;
    float m_transparency = 1.0f;
    u32 m_blendMode = 0;
    u32 m_effectiveBlendMode = 0;
    float m_specular[4] = {};
    float m_environmentMapIntensity = 0.0f;
    float m_layerStrength[2] = {};
    float m_layerMaskedBlendWidth[2] = {};
    float m_sceneImageStrength = 1.0f;
    float m_lightBloomStrength = 0.0f;
    float m_tilings[kSlotCount];
    u16 m_secondUVMask = 0;
    u16 m_mipConstantKeys[kSlotCount];
    u16 m_textureSlotMask = 0x181;
    u32 m_passMask = 0;
    u32 m_alternatePassMask = 0;
};
