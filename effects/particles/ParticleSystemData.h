#pragma once

#include "core/String.h"
#include "effects/particles/ParticleTypes.h"
#include "reflection/GraphicsTypes.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"
#include "render/records/GraphicsEnums.h"

class EndianFile;
class File;
class ParticleBinaryReader;
struct ShaderId;

// How the particles of a system are shaded: read by the particle pass.
struct ParticleTechniqueProperties : Object
{
    QUILL_RECORD(ParticleTechniqueProperties)
public:
    BlendModes BlendMode = kBLEND_Default;
    float AnimTimeScale = 1.0f;
    float AnimAlphaRampWidth = 0.1f;
    ShaderVars::ParticleBillboardOrientation BillboardOrientation = ShaderVars::BILLBOARDORIENTATION_None;
    ShaderVars::ParticleRibbonOrientation RibbonOrientation = ShaderVars::RIBBONORIENTATION_EmitterUp;
    ShaderVars::ParticleLightingNormal LightingNormal = ShaderVars::LIGHTINGNORMAL_None;
    ShaderVars::ParticleLightingModel LightingModel = ShaderVars::LIGHTINGMODEL_None;
    ShaderVars::ParticleAnimationType AnimationType = ShaderVars::ANIMATION_None;
    ShaderVars::ParticleUVDisplacementType UVDisplacementType = ShaderVars::UVDISPLACEMENT_None;
    vec2 UVDisplacementScrollRate{0.0f, 1.0f};
    vec2 UVDisplacementTileRate{1.0f, 1.0f};
    vec2 UVDisplacementMag{1.0f, 1.0f};
    vec2 TopDownMixLighting{0.0f, 1.0f};
    vec4 UserVec{0.0f, 0.0f, 0.0f, 0.0f};
    vec3 DiffuseColor{1.0f, 1.0f, 1.0f};
    vec3 SpecularColor{0.0f, 0.0f, 0.0f};
    float SceneImageStrength = 1.0f;
    float LightBloomStrength = 0.0f;
    bool hasSceneImage = true;  // derived, not an attribute
    bool hasLightBloom = false; // derived, not an attribute
    bool EdgeAlpha = false;
    bool BottomPivot = false;
    bool NormalMapped = false;
    bool SoftParticle = false;
    bool Opaque = false;

    // The block of the binary form from its check word 'prtp' on. The reader leaves a block
    // without that word unread and derives the two technique flags from the strengths.
    void WriteBinary(EndianFile& out) const;
    void ReadBinary(ParticleBinaryReader& in);

    static void DeclareAttributes(AttributeArray& list);
};

// The technique a system without a known one draws with.
inline constexpr const char* kDefaultParticleTechnique = "RenderParticleAdvanced";

// Every setting of a particle system: a plain copyable record, so a frame can keep its own copy
// for the render thread.
struct ParticleSettings
{
    ParticleSettings();

    AttributeCurve ParticleLifetime;
    AttributeCurve ParticleRate;
    float Duration = 0.0f;
    bool SmoothOrient = false;
    EmitterDuration DurationType = kDURATION_Limited;
    EmitterType EmitterType_ = kEMITTER_Point;
    AttributeCurve EmitterLength;
    AttributeCurve EmitterWidth;
    AttributeCurve EmitterHeight;
    float RagdollAreaRate = 1.0f;
    float UseEmitterNormal = 0.0f;
    float MaxEmitPerMeter = -1.0f;
    vec2 DirectionCone{0.0f, 0.0f};
    float coneCos0 = 1.0f; // derived: cosines of the two DirectionCone angles
    float coneCos1 = 1.0f;
    vec4 SmoothTCBX{-1.0f, 0.0f, 0.0f, 0.7f};
    AttributeCurve InitialSpeed;
    AttributeCurve GlobalForceX;
    AttributeCurve GlobalForceY;
    AttributeCurve GlobalForceZ;
    AttributeCurve GlobalDragX;
    AttributeCurve GlobalDragY;
    AttributeCurve GlobalDragZ;
    AttributeCurve WindLinear;
    AttributeCurve WindExponential;
    float Warmup = 0.0f;
    vec2 InitRotation{0.0f, 0.0f};
    vec3 InheritVelocity{0.0f, 0.0f, 0.0f};
    float InheritTransformScale = 0.0f;
    float InheritOrientationScale = 1.0f;
    float InheritTransformFalloff = 10.0f;
    float BoundingBoxSortScale = 0.0f;
    vec2 ProportionalVelocity{1.0f, 1.0f};
    float ThreeDRotation = 0.0f;
    bool HeightfieldCollision = false;
    vec3 CollisionRestitution{0.95f, 0.92f, 0.95f};
    float CollisionTolerance = 0.1f;
    AttributeCurve GoalSeekPos;
    AttributeCurve GoalSeekOri;
    vec3 GoalOffset{0.0f, 0.0f, 0.0f};
    float GoalKillRadius = 0.0f;
    AttributeCurve GoalSplineT;
    AttributeCurve GoalSplineX;
    AttributeCurve GoalSplineY;
    AttributeCurve GoalSplineZ;
    vec3 NoiseParam{1.0f, 0.0f, 0.0f};
    vec3 NoiseResolution{1.0f, 1.0f, 1.0f};
    vec3 NoiseGain{1.0f, 1.0f, 1.0f};
    float NoiseForce = 1.0f;
    float NoiseAccel = 0.0f;
    float NoiseRotation = 0.0f;
    AttributeCurve NoiseMagnitude;
    RsRef<Texture> Albedo;
    RsRef<Texture> Normal;
    RsRef<Texture> Sparkle;
    // The technique record (ShaderName): null until a name is set, then never null.
    const ShaderId* technique = nullptr;
    // Set with the technique: it is one of the three particle techniques the shader layer builds in.
    bool builtInTechnique = false;
    bool EffectsPass = false;
    float SoftParticleScale = 1.0f;
    float FogAmount = 1.0f;
    AttributeCurve ScaleX;
    AttributeCurve ScaleY;
    AttributeCurve RotationSpeed;
    AttributeCurve ColorR;
    AttributeCurve ColorG;
    AttributeCurve ColorB;
    AttributeCurve Alpha;
    AttributeCurve Incandescence;
    AttributeCurve User;
    vec2 FarCullRange{-1.0f, -1.0f};
    vec2 NearCullRange{0.4f, 0.6f};
    vec2 DistanceCull{300.0f, 350.0f};
    ParticleTechniqueProperties TechniqueProperties;
    bool Ribbon = false;
    bool RibbonToEmitter = false;
    u32 RibbonLength = 0;
    float RibbonTailLength = 2.0f;
    float CameraOffset = 0.0f;
    bool _Cached = false;
    float _SpawnCount = 0.0f;
    float _AvgLifetime = 0.0f;

    // Looks the technique up by name; an empty or unknown name selects "RenderParticleAdvanced".
    void SetShaderName(const String& name);
    // The technique's name; empty when none was ever set.
    String GetShaderName() const;
    // The name the particle pass draws with: "RenderParticleAdvanced" when none was set.
    const char* TechniqueName() const;
};

// The settings of one kind of particle system, read from reflected text. Read-only once loaded,
// apart from the one-time derivation of its cached values.
class ParticleSystemData final : public RTTIObject, public ParticleSettings
{
    QUILL_RTTI(ParticleSystemData)
public:
    // Upper limit of the samples the cached statistics take: a minute at 30 per second past
    // which longer durations are sampled more coarsely.
    static constexpr u32 kMaxStatisticSamples = 1 << 16;

    ParticleSystemData();

    // Derives the cached statistics, the cone cosines and the technique flags (once).
    void ReadExtra(InputDataStream& stream) override;

    // Clamps settings that would break the update (a negative or not-a-number rate, lifetime or
    // warm-up becomes 0) and logs each change with the resource's name. Answers whether anything
    // changed.
    bool Sanitize(const char* resourceName);

    // The binary form, derived values included, from the file's position; `bigEndian` swaps
    // every 32-bit value.
    void WriteBinary(File& file, bool bigEndian) const;
    // Reads the binary form into this default object; false, with the reason, when the version,
    // a length, a curve's size or the end word is wrong or the data ends early.
    [[nodiscard]] bool ReadBinary(File& file, const char*& why);

    // The mean of the largest possible lifetime over one emission, sampled 30 times a second.
    float ComputeAverageLifetime() const;
    // The particles one emission emits, plus 0.5 (the consumer truncates).
    float ComputeSpawnCount() const;

    static void DeclareAttributes(AttributeArray& list);
    // Enumerations and the resource type ("ParticleSystemData", "Prtcl"), once.
    static void RegisterTypes();
    static const struct RsTypeDescriptor* GetResourceType();
};
