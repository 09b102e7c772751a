/*
 * Holds a surface's settings and works out from them which passes it joins, which blend mode
 * applies and which texture slots it needs. The setters of values that feed this result store the
 * value and call UpdateDerivedState, so the masks are current when the texture methods read them.
 * DeclareAttributes binds the settings to names in data files, with accessors for the values that
 * feed the masks. The texture methods walk the slots and turn handles into prefetches, use marks
 * or loads through the shared row manager, whose rows are read under its lock.
 */
#include "render/records/Material.h"

#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "render/records/DeviceRsManager.h"
#include "render/records/ShaderCache.h"
#include "render/records/Texture.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_InstanceMgr.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr float kMaterialEps = 0.00001f;
// Slots 1 to 5, 9 and 10 can take the second UV set, giving 0x63E; the diffuse, environment map
// and ramp slots cannot.
constexpr u16 kSecondUVSlots = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4) | (1u << 5) | (1u << 9) | (1u << 10);

// Groups shader ids into the classes UpdateDerivedState tests. Ids not listed, among them 0, 15,
// 16 and the 0xFFFFFFFF that stands for no shader, fall into class 0, where blend mode and
// transparency decide the passes.
u8 ShaderClassOf(u32 id)
{
    switch (id)
    {
    case 1: case 2: case 3: case 6: case 9: case 13:
        return 1;
    case 4: case 5: case 10:
        return 4;
    case 11: case 21:
        return 3;
    case 12: case 18:
        return 2;
    default:
        return 0;
    }
}
} // namespace

Material::Material()
{
    for (u32 i = 0; i < kSlotCount; ++i)
    {
        textures[i] = RsRef<Texture>();
        m_tilings[i] = 1.0f;
        // The highest key: until SetMipConstants gives a real one, TouchTexturesForMipKeys counts
        // a filled slot as needing its texture for any key below 0xFFFF.
        m_mipConstantKeys[i] = 0xFFFF;
    }
    SetShader(ShaderCache::Get("RenderMesh"));
    fresnel = 1.0f;
}

void Material::SetShader(const ShaderId* shader)
{
    // Null is not cut short, so a call without a shader still resets the class and flags and
    // derives the masks.
    if (shader == m_shader && shader)
        return;
    m_shader = shader;
    // Id 0 is a real shader, so having no shader needs a number that none of the tests below
    // match.
    const u32 id = shader ? shader->id : 0xFFFFFFFFu;
    m_shaderClass = ShaderClassOf(id);
    // The shader flags are dropped first, since an id sets only its own: going from 15 to 16 must
    // lose Hair and MeshOrHair but keep HairOrFur.
    m_flags &= u16(~(kFlagShaderMesh | kFlagShaderHair | kFlagShaderVolumeFog | kFlagShaderHairOrFur |
                     kFlagShaderMeshOrHair));
    if (id == 0)
        m_flags |= kFlagShaderMesh | kFlagShaderMeshOrHair;
    if (id == 15)
        m_flags |= kFlagShaderHair | kFlagShaderHairOrFur | kFlagShaderMeshOrHair;
    if (id == 16)
        m_flags |= kFlagShaderHairOrFur;
    if (id == 9)
        m_flags |= kFlagShaderVolumeFog;
    UpdateDerivedState();
}

void Material::SetShaderName(const char* name)
{
    const ShaderId* shader = ShaderCache::Get(name);
    SetShader(shader ? shader : ShaderCache::Get("RenderMesh"));
}

const char* Material::GetShaderName() const
{
    return m_shader ? m_shader->name : "";
}

String Material::GetShaderNameAttr() const
{
    String name(MemoryTag::String);
    name.Assign(GetShaderName());
    return name;
}

// The list is worked out from the tilings and not read back from the stored keys, which keep only
// part of each value.
Array<float> Material::GetMipConstantsAttr() const
{
    float values[kSlotCount];
    GetMipConstants(values);
    Array<float> list(MemoryTag::Material);
    list.Reserve(kSlotCount);
    for (float value : values)
        list.Add(value);
    return list;
}

void Material::SetTransparency(float value)
{
    m_transparency = value;
    // A value of 1 or more clears the flag; one at or below kMaterialEps sets it, but
    // UpdateDerivedState then gives no passes at all.
    SetFlag(kFlagTransparent, value < 1.0f);
    UpdateDerivedState();
}

void Material::SetBlendMode(u32 mode)
{
    // The stored mode stays as given. UpdateDerivedState replaces modes 0 to 4 with 0 in
    // m_effectiveBlendMode for the mesh and hair shaders, while the pass bits go by the stored
    // mode: mode 2 on a mesh still counts as binary there.
    m_blendMode = mode;
    UpdateDerivedState();
}

void Material::SetSpecularReflectance(u32 layer, float value)
{
    if (layer < 3)
        m_specular[layer] = value;
    UpdateDerivedState();
}

void Material::SetEnvironmentMapIntensity(float value)
{
    m_environmentMapIntensity = value;
    UpdateDerivedState();
}

void Material::SetLayerStrength(u32 layer, float value)
{
    if (layer == 1 || layer == 2)
        m_layerStrength[layer - 1] = value;
    UpdateDerivedState();
}

void Material::SetLayerMaskedBlendWidth(u32 layer, float value)
{
    if (layer == 1 || layer == 2)
        m_layerMaskedBlendWidth[layer - 1] = value;
    UpdateDerivedState();
}

void Material::SetSceneImageStrength(float value)
{
    m_sceneImageStrength = value;
    UpdateDerivedState();
}

void Material::SetLightBloomStrength(float value)
{
    m_lightBloomStrength = value;
    UpdateDerivedState();
}

void Material::SetImageProcessBlocker(bool on)
{
    SetFlag(kFlagImageProcessBlocker, on);
    UpdateDerivedState();
}

// Changes the bit only. A caller that touches a flag UpdateDerivedState reads must call that
// afterwards; doing so here would recurse, since UpdateDerivedState sets flags through this
// method.
void Material::SetFlag(u16 flag, bool on)
{
    m_flags = on ? u16(m_flags | flag) : u16(m_flags & ~flag);
}

void Material::SetSecondUV(u32 slot, bool on)
{
    // Slots without the choice are ignored, so this method never sets their bits;
    // TouchTexturesForMipKeys takes the first key for a slot whose bit is clear.
    if (slot >= kSlotCount || !((kSecondUVSlots >> slot) & 1))
        return;
    m_secondUVMask = on ? u16(m_secondUVMask | (1u << slot)) : u16(m_secondUVMask & ~(1u << slot));
}

void Material::SetTiling(u32 slot, float tiling)
{
    // Slots 6 to 8 keep the constructor's 1.0. Nothing in UpdateDerivedState depends on tilings,
    // so it is not called.
    if (slot < kSlotCount && (slot < 6 || slot >= 9))
        m_tilings[slot] = tiling;
}

// Each tiled slot's constant is a fixed number divided by its tiling, so doubling the tiling
// halves it: 1 gives about 4.87e-07 and 2 about 2.43e-07. A tiling below kMaterialEps, zero and
// negative ones included, gives the largest float instead of a division by zero.
void Material::GetMipConstants(float out[kSlotCount]) const
{
    for (u32 slot = 0; slot < kSlotCount; ++slot)
    {
        if (slot >= 6 && slot <= 8)
            out[slot] = 0.0f;
        else
            out[slot] = m_tilings[slot] - kMaterialEps >= 0.0f ? 4.8656852e-07f / m_tilings[slot] : 3.4028235e38f;
    }
}

void Material::SetMipConstants(const float* values, u32 count)
{
    for (u32 i = 0; i < count && i < kSlotCount; ++i)
    {
        u32 bits;
        std::memcpy(&bits, &values[i], 4);
        // The upper half of a float's bits still sorts non-negative values in order, which
        // TouchTexturesForMipKeys relies on: 1.0 is 0x3F800000 and keeps 0x3F80, 2.0 keeps 0x4000.
        // Close values can share a key.
        m_mipConstantKeys[i] = u16(bits >> 16);
    }
}

// Rebuilds the pass masks, effective blend mode, slot mask and two flags from the stored values.
// It must run after a change to any of its inputs, or the masks go on describing the earlier
// values.
void Material::UpdateDerivedState()
{
    // 1-8: the passes the material takes part in.
    m_passMask = 0;
    m_alternatePassMask = 0;
    const u32 blend = m_blendMode;
    const u32 shaderClass = m_shaderClass;
    // A material at or below the threshold skips this block and takes part in no pass, not even
    // for bloom or as a blocker.
    if (m_transparency > kMaterialEps)
    {
        const bool scene = m_sceneImageStrength > kMaterialEps;
        const bool translucent = shaderClass == 2 || (shaderClass == 0 && blend < 4 && (m_flags & kFlagTransparent));
        const bool blended = shaderClass == 0 && blend >= 4;
        // Tested on the blend mode alone, so it can hold together with another case: class 0 with
        // mode 2 and transparency 0.5 is translucent and binary, and with a scene image gets 0x808
        // plus 0x200, or 0xA08.
        const bool binary = blend == 2 || blend == 3;
        // What none of the other cases claims, which leaves class 0 with mode 0 or 1 and a clear
        // kFlagTransparent; with a scene image its mask starts as 0x201.
        const bool opaque =
            !(translucent || shaderClass == 1 || blended || shaderClass == 3 || shaderClass == 4 || binary);
        u32 mask = 0;
        if (scene)
        {
            mask |= opaque ? 0x001 : 0;
            mask |= blended ? 0x002 : 0;
            mask |= shaderClass == 1 ? 0x004 : 0;
            mask |= translucent ? 0x008 : 0;
            mask |= shaderClass == 3 ? 0x010 : 0;
            mask |= shaderClass == 4 ? 0x020 : 0;
            mask |= (m_flags & kFlagShaderVolumeFog) ? 0x400 : 0;
            mask |= binary ? 0x800 : 0;
            // Blended hair alone among the class 0 materials goes without 0x200: mode 4 gives
            // 0x202 with the mesh shader but 0x002 with the hair one.
            if (opaque || translucent || binary || (blended && !(m_flags & kFlagShaderHair)))
                mask |= 0x200;
        }
        // These two bits do not depend on the scene image, so a material with scene strength 0 and
        // bloom 0.5 still gets 0x040.
        mask |= m_lightBloomStrength > kMaterialEps ? 0x040 : 0;
        mask |= (m_flags & kFlagImageProcessBlocker) ? 0x100 : 0;
        m_passMask = mask;
        m_alternatePassMask = mask;
        // The alternate mask moves opaque and binary materials to the translucent pass bit: 0x201
        // becomes 0x208, and 0xA08 becomes 0x208 too.
        if (mask & (0x001 | 0x800))
            m_alternatePassMask = (mask & ~0x801u) | 0x008;
    }
    // 9
    m_effectiveBlendMode = (blend < 5 && (m_flags & (kFlagShaderMesh | kFlagShaderHair))) ? 0 : blend;
    // 10: the largest absolute reflectance is never below 0, so the bit is always set here.
    float largest = 0.0f;
    for (float s : m_specular)
        largest = std::fabs(s) > largest ? std::fabs(s) : largest;
    SetFlag(kFlagSpecular, largest >= 0.0f);
    const bool environment = m_environmentMapIntensity >= 0.6f;
    const bool layer1 = m_layerStrength[0] > 0.75f;
    const bool layer2 = m_layerStrength[1] > 0.75f;
    // 11
    u16 slots = 0x181;
    // The mask starts with the diffuse slot and both ramps, 0x181. Since kFlagSpecular was just
    // set, 0x002 always joins it, so shader id 0 without layers or environment gives 0x183.
    slots |= (environment || (m_flags & kFlagSpecular)) ? 0x002 : 0;
    slots |= !(m_flags & kFlagShaderMeshOrHair) ? 0x004 : 0;
    slots |= !(m_flags & kFlagShaderMesh) ? 0x008 : 0;
    // Each layer brings its texture and its gloss slot together: 0x210 is slots 4 and 9, 0x420
    // slots 5 and 10. With layer 1 at strength 0.8 a mask of 0x183 becomes 0x393, while exactly
    // 0.75 adds nothing.
    slots |= layer1 ? 0x210 : 0;
    slots |= layer2 ? 0x420 : 0;
    slots |= environment ? 0x040 : 0;
    m_textureSlotMask = slots;
    // 12
    SetFlag(kFlagSceneImage, shaderClass != 3 && shaderClass != 4 && m_sceneImageStrength > kMaterialEps);
}

namespace
{
using MaterialAttrSelf = Material;

// The old names of attributes that have new ones: read when a file holds them, never written.
Attribute* MaterialAlias(Attribute* attribute)
{
    attribute->ClearFlags(kAttrWritten);
    return attribute;
}

template <class T>
Attribute* MaterialField(const char* name, u32 position)
{
    return new ReferenceAttribute<T>(name, false, position);
}

template <class T>
Attribute* MaterialAccessor(const char* name, T (Material::*getter)() const, void (Material::*setter)(const T&))
{
    return new AccessorAttribute<T, Material>(name, false, getter, setter);
}
} // namespace

void Material::DeclareAttributes(AttributeArray& list)
{
    using Self = MaterialAttrSelf;
    // The order is the slot order that the masks and m_tilings go by, so moving a name would bind
    // it to another slot's data.
    static const char* const kTextureNames[kSlotCount] = {
        "DiffuseTexture", "GlossTexture",    "Normal1Texture", "DetailTexture",      "Layer1Texture",     "Layer2Texture",
        "EnvironmentMapTexture", "Ramp1Texture", "Ramp2Texture", "Layer1GlossTexture", "Layer2GlossTexture"};
    const u32 firstTexture = QUILL_MEMBER_POSITION(Self, textures);
    list.Add(MaterialAccessor<String>("ShaderName", &Self::GetShaderNameAttr, &Self::SetShaderNameAttr));
    for (u32 slot = 0; slot < kSlotCount; ++slot)
        list.Add(MaterialField<RsRef<Texture>>(kTextureNames[slot], firstTexture + slot * u32(sizeof(RsRef<Texture>))));
    list.Add(MaterialField<vec3>("DiffuseColor", QUILL_MEMBER_POSITION(Self, diffuseColor)));
    list.Add(MaterialField<float>("DiffuseIntensity", QUILL_MEMBER_POSITION(Self, diffuseIntensity)));
    list.Add(MaterialField<float>("DiffuseTiling", QUILL_MEMBER_POSITION(Self, m_tilings[0])));
    // Bound through an accessor, as are the other inputs of UpdateDerivedState, because a plain
    // write to the field would leave the masks as they were.
    list.Add(MaterialAccessor<float>("SpecularReflectance", &Self::GetSpecularAt<0>, &Self::SetSpecularAt<0>));
    list.Add(MaterialField<float>("Fresnel", QUILL_MEMBER_POSITION(Self, fresnel)));
    list.Add(MaterialField<float>("Gloss", QUILL_MEMBER_POSITION(Self, gloss[0])));
    list.Add(MaterialField<float>("SunlightStrength", QUILL_MEMBER_POSITION(Self, sunlightStrength)));
    list.Add(MaterialField<vec3>("EnvironmentMapColor", QUILL_MEMBER_POSITION(Self, environmentMapColor)));
    list.Add(MaterialAccessor<float>("EnvironmentMapIntensity", &Self::GetEnvironmentMapIntensity,
                                     &Self::SetEnvironmentMapIntensityAttr));
    list.Add(MaterialField<vec3>("RimLightColor", QUILL_MEMBER_POSITION(Self, rimLightColor)));
    list.Add(MaterialField<float>("RimLightIntensity", QUILL_MEMBER_POSITION(Self, rimLightIntensity)));
    list.Add(MaterialField<float>("RimLightWidth", QUILL_MEMBER_POSITION(Self, rimLightWidth)));
    list.Add(MaterialAccessor<float>("Transparency", &Self::GetTransparency, &Self::SetTransparencyAttr));
    list.Add(MaterialField<float>("Incandescence", QUILL_MEMBER_POSITION(Self, incandescence)));
    list.Add(MaterialField<float>("GlossTiling", QUILL_MEMBER_POSITION(Self, m_tilings[1])));
    list.Add(MaterialAccessor<bool>("GlossSecondUV", &Self::GetSecondUVAt<1>, &Self::SetSecondUVAt<1>));
    list.Add(MaterialField<float>("Normal1Tiling", QUILL_MEMBER_POSITION(Self, m_tilings[2])));
    list.Add(MaterialField<float>("Normal1Scale", QUILL_MEMBER_POSITION(Self, normal1Scale)));
    list.Add(MaterialAccessor<bool>("Normal1UseLayerAlpha", &Self::GetFlagAt<kFlagNormal1UseLayerAlpha>,
                                    &Self::SetFlagAt<kFlagNormal1UseLayerAlpha>));
    list.Add(MaterialAccessor<bool>("Normal1SecondUV", &Self::GetSecondUVAt<2>, &Self::SetSecondUVAt<2>));
    list.Add(MaterialField<float>("DetailTiling", QUILL_MEMBER_POSITION(Self, m_tilings[3])));
    list.Add(MaterialAccessor<bool>("DetailSecondUV", &Self::GetSecondUVAt<3>, &Self::SetSecondUVAt<3>));
    list.Add(MaterialField<float>("DetailScale", QUILL_MEMBER_POSITION(Self, detailScale)));
    // The two layers: blend, strength, tiling, second UV, masked width, gloss, gloss tiling and
    // its second UV, specular reflectance.
    list.Add(MaterialAccessor<LayerBlendMode>("Layer1Blend", &Self::GetLayerBlendAt<1>, &Self::SetLayerBlendAt<1>));
    list.Add(MaterialAccessor<float>("Layer1Strength", &Self::GetLayerStrengthAt<1>, &Self::SetLayerStrengthAt<1>));
    list.Add(MaterialField<float>("Layer1Tiling", QUILL_MEMBER_POSITION(Self, m_tilings[4])));
    list.Add(MaterialAccessor<bool>("Layer1SecondUV", &Self::GetSecondUVAt<4>, &Self::SetSecondUVAt<4>));
    list.Add(MaterialAccessor<float>("Layer1MaskedBlendWidth", &Self::GetLayerMaskedBlendWidthAt<1>,
                                     &Self::SetLayerMaskedBlendWidthAt<1>));
    list.Add(MaterialField<float>("Layer1Gloss", QUILL_MEMBER_POSITION(Self, gloss[1])));
    list.Add(MaterialField<float>("Layer1GlossTiling", QUILL_MEMBER_POSITION(Self, m_tilings[9])));
    list.Add(MaterialAccessor<bool>("Layer1GlossSecondUV", &Self::GetSecondUVAt<9>, &Self::SetSecondUVAt<9>));
    list.Add(MaterialAccessor<float>("Layer1SpecularReflectance", &Self::GetSpecularAt<1>, &Self::SetSpecularAt<1>));
    list.Add(MaterialAccessor<LayerBlendMode>("Layer2Blend", &Self::GetLayerBlendAt<2>, &Self::SetLayerBlendAt<2>));
    list.Add(MaterialAccessor<float>("Layer2Strength", &Self::GetLayerStrengthAt<2>, &Self::SetLayerStrengthAt<2>));
    list.Add(MaterialField<float>("Layer2Tiling", QUILL_MEMBER_POSITION(Self, m_tilings[5])));
    list.Add(MaterialAccessor<bool>("Layer2SecondUV", &Self::GetSecondUVAt<5>, &Self::SetSecondUVAt<5>));
    list.Add(MaterialAccessor<float>("Layer2MaskedBlendWidth", &Self::GetLayerMaskedBlendWidthAt<2>,
                                     &Self::SetLayerMaskedBlendWidthAt<2>));
    list.Add(MaterialField<float>("Layer2Gloss", QUILL_MEMBER_POSITION(Self, gloss[2])));
    list.Add(MaterialField<float>("Layer2GlossTiling", QUILL_MEMBER_POSITION(Self, m_tilings[10])));
    list.Add(MaterialAccessor<bool>("Layer2GlossSecondUV", &Self::GetSecondUVAt<10>, &Self::SetSecondUVAt<10>));
    list.Add(MaterialAccessor<float>("Layer2SpecularReflectance", &Self::GetSpecularAt<2>, &Self::SetSpecularAt<2>));
    list.Add(MaterialAccessor<BlendModes>("BlendMode", &Self::GetBlendModeAttr, &Self::SetBlendModeAttr));
    static const char* const kCustomNames[5] = {"CustomVector1", "CustomVector2", "CustomVector3", "CustomVector4",
                                                "CustomVector5"};
    const u32 firstCustom = QUILL_MEMBER_POSITION(Self, customVectors);
    for (u32 i = 0; i < 5; ++i)
        list.Add(MaterialField<vec4>(kCustomNames[i], firstCustom + i * u32(sizeof(vec4))));
    list.Add(MaterialAccessor<bool>("DoubleSided", &Self::GetFlagAt<kFlagDoubleSided>,
                                    &Self::SetFlagAt<kFlagDoubleSided>));
    list.Add(MaterialAccessor<bool>("AdditiveUseSpec", &Self::GetFlagAt<kFlagAdditiveUseSpec>,
                                    &Self::SetFlagAt<kFlagAdditiveUseSpec>));
    list.Add(MaterialAccessor<float>("SceneImageStrength", &Self::GetSceneImageStrength,
                                     &Self::SetSceneImageStrengthAttr));
    list.Add(MaterialAccessor<float>("LightBloomStrength", &Self::GetLightBloomStrength,
                                     &Self::SetLightBloomStrengthAttr));
    list.Add(MaterialAccessor<bool>("ImageProcessBlocker", &Self::GetImageProcessBlocker,
                                    &Self::SetImageProcessBlockerAttr));
    list.Add(MaterialAccessor<bool>("DepthPrepass", &Self::GetFlagAt<kFlagDepthPrepass>,
                                    &Self::SetFlagAt<kFlagDepthPrepass>));
    list.Add(MaterialField<float>("DepthPrepassThreshold", QUILL_MEMBER_POSITION(Self, depthPrepassThreshold)));
    Attribute* mipConstants =
        MaterialAccessor<Array<float>>("_MipConstants", &Self::GetMipConstantsAttr, &Self::SetMipConstantsAttr);
    mipConstants->ClearFlags(0x2);
    list.Add(mipConstants);
    // Fields of their own that files write and read.
    list.Add(MaterialField<float>("DetailNormalTiling", QUILL_MEMBER_POSITION(Self, detailNormalTiling)));
    list.Add(MaterialField<float>("DetailNormalScale", QUILL_MEMBER_POSITION(Self, detailNormalScale)));
    // Old names.
    list.Add(MaterialAlias(new ReferenceAttribute<RsRef<Texture>>("NormalTexture", true,
                                                                  firstTexture + 2 * u32(sizeof(RsRef<Texture>)))));
    // The old Normal names share storage with the Normal1 ones, here slot 2's tiling, so when a
    // file holds both, the one applied last stays.
    list.Add(MaterialAlias(new ReferenceAttribute<float>("NormalTiling", true, QUILL_MEMBER_POSITION(Self, m_tilings[2]))));
    list.Add(MaterialAlias(new ReferenceAttribute<float>("NormalScale", true, QUILL_MEMBER_POSITION(Self, normal1Scale))));
    list.Add(MaterialAlias(new AccessorAttribute<bool, Material>("NormalMaskLayer1", true,
                                                                 &Self::GetFlagAt<kFlagNormal1UseLayerAlpha>,
                                                                 &Self::SetFlagAt<kFlagNormal1UseLayerAlpha>)));
    list.Add(MaterialAlias(new AccessorAttribute<bool, Material>("NormalSecondUV", true, &Self::GetSecondUVAt<2>,
                                                                 &Self::SetSecondUVAt<2>)));
}

QUILL_RECORD_DEFINE(Material, &Material::DeclareAttributes)

namespace
{
// The valid handles of the slots whose bit in mask equals inMask, appended after one growth.
void CollectSlots(const RsRef<Texture>* textures, u16 mask, bool inMask, Array<u32>& handles)
{
    // With mask 0x183, inMask true looks at slots 0, 1, 7 and 8, and false at 2 to 6, 9 and 10.
    u32 wanted = 0;
    for (u32 slot = 0; slot < Material::kSlotCount; ++slot)
        if ((((mask >> slot) & 1u) != 0) == inMask && textures[slot].IsValid())
            ++wanted;
    if (wanted == 0)
        return;
    handles.Reserve(handles.Count() + wanted);
    for (u32 slot = 0; slot < Material::kSlotCount; ++slot)
        if ((((mask >> slot) & 1u) != 0) == inMask && textures[slot].IsValid())
            handles.Add(textures[slot].GetWord());
}

// Whether the row of a handle holds its loaded instance and is marked requested.
bool IsLoadedAndRequested(Rs_InstanceMgr& rows, u32 handle)
{
    ScopedLock lock(rows.GetLock());
    const Rs_Row* row = rows.GetRow(RsHandleWord::ToRow(handle));
    return row && row->HasRealInstance() && row->Has(Rs_Row::kInUse);
}
} // namespace

void Material::CollectTextures(Array<u32>& handles) const
{
    CollectSlots(textures, m_textureSlotMask, true, handles);
}

void Material::CollectTexturesOutsideMask(Array<u32>& handles) const
{
    CollectSlots(textures, m_textureSlotMask, false, handles);
}

void Material::PrefetchTextures(bool enabled) const
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (!enabled || !rows)
        return;
    // Level 1 asks with priority 100, and asks nothing for a row already in use unless it still
    // loads in the background.
    for (u32 slot = 0; slot < kSlotCount; ++slot)
        if (((m_textureSlotMask >> slot) & 1u) && textures[slot].IsValid())
            RenderResource::Prefetch(textures[slot].GetWord(), 1);
}

namespace
{
// The texture of a handle whose row holds its loaded instance; null otherwise.
Texture* ResidentTexture(u32 handle)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (!rows || !RsHandleWord::IsValid(handle))
        return nullptr;
    ScopedLock lock(rows->GetLock());
    const Rs_Row* row = rows->GetRow(RsHandleWord::ToRow(handle));
    return row && row->HasRealInstance() ? reinterpret_cast<Texture*>(row->instance) : nullptr;
}
} // namespace

u32 Material::TouchResidentTextures() const
{
    u32 stamped = 0;
    // Goes over the slots whatever the slot mask says; a loaded texture in two slots is counted
    // twice.
    for (const RsRef<Texture>& slot : textures)
        if (Texture* texture = ResidentTexture(slot.GetWord()))
        {
            texture->MarkUsed();
            ++stamped;
        }
    return stamped;
}

u32 Material::TouchTexturesForMipKeys(u32 uv0Key, u32 uv1Key) const
{
    u32 needing = 0;
    for (u32 slot = 0; slot < kSlotCount; ++slot)
    {
        const u32 key = ((m_secondUVMask >> slot) & 1u) ? uv1Key >> 16 : uv0Key >> 16;
        // Keys are compared as signed numbers, since an unsigned difference is never below 0. A
        // uv0Key of 0x3F800000 gives 0x3F80, which is below a slot key of 0x4000, so the slot
        // needs its texture; at 0x4000 or above it does not.
        if (!textures[slot].IsValid() || s32(key) - s32(m_mipConstantKeys[slot]) >= 0)
            continue;
        ++needing;
        if (Texture* texture = ResidentTexture(textures[slot].GetWord()))
            texture->MarkUsed();
    }
    return needing;
}

void Material::EnsureDiffuseLoaded() const
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    const u32 diffuse = textures[0].GetWord();
    // A texture that is loaded but whose row is not marked in use is requested again; 1000 is the
    // priority Prefetch gives to level 3.
    if (!rows || !RsHandleWord::IsValid(diffuse) || IsLoadedAndRequested(*rows, diffuse))
        return;
    (void)rows->Request(RsHandleWord::ToRow(diffuse), &Rs_BuiltinType(RsBuiltinType::Texture), 1000, false, true,
                        false);
}

u32 Material::Register(Material* material)
{
    // The row keeps a bare pointer, so the maker must pass the handle to RuntimeRows::Detach
    // before freeing the material.
    return RuntimeRows::Register(&Rs_BuiltinType(RsBuiltinType::Material), material);
}

// The row's type is not checked before the cast, so the handle must be a material's.
Material* Material::Resolve(u32 handle)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (!rows || !RsHandleWord::IsValid(handle))
        return nullptr;
    const u32 row = RsHandleWord::ToRow(handle);
    {
        ScopedLock lock(rows->GetLock());
        const Rs_Row* entry = rows->GetRow(row);
        if (!entry)
            return nullptr;
        if (entry->HasRealInstance())
            return reinterpret_cast<Material*>(entry->instance);
    }
    return static_cast<Material*>(rows->Request(row, &Rs_BuiltinType(RsBuiltinType::Material), 1000, false, true, false));
}
