/*
 * Maps the settings of a particle system to named attributes, repairs values that would break the
 * update and derives the figures kept beside them. A read fills the members through the two
 * attribute lists, with the technique going through SetShaderName; ReadExtra then calls Sanitize
 * and, unless _Cached is already set, works out the statistics, the cone cosines and the technique
 * flags. RegisterTypes has to run before settings are read, because it puts the technique records,
 * the enumeration names and the resource type in place. The statistics sample the curves at their
 * largest possible values, so they lean high rather than low.
 */
#include "effects/particles/ParticleSystemData.h"

#include "core/Enum.h"
#include "core/Log.h"
#include "reflection/TypedAttribute.h"
#include "effects/particles/ParticleRsManager.h"
#include "render/records/ShaderCache.h"
#include "resources/RsHandleWord.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"

#include <cmath>
#include <cstring>

// Both macros add to a local named list, and the defaulted one also reads a local named defaults,
// so a function using them has to declare these. The text name is given apart from the member, so
// a member can be renamed without changing the name used in the text.
#define QUILL_PSD_FIELD(Class, Type, text, member)                                                                     \
    list.Add(new ReferenceAttribute<Type>(text, false, QUILL_MEMBER_POSITION(Class, member)))
// A field with a declared default, which the text writer leaves out while the field holds it.
#define QUILL_PSD_DEFAULTED(Class, Type, text, member)                                                                 \
    DeclareDefaulted<Type>(list, text, QUILL_MEMBER_POSITION(Class, member), defaults.member)

namespace
{
// Ties the default to the flag that lets the writer leave it out, so the two cannot be set one
// without the other.
template <class T>
void DeclareDefaulted(AttributeArray& list, const char* name, u32 position, const T& value)
{
    auto* attribute = new ReferenceAttribute<T>(name, false, position);
    attribute->SetDefault(value);
    attribute->AddFlags(kAttrOmitDefault);
    list.Add(attribute);
}
} // namespace

// BlendMode, AnimAlphaRampWidth, TopDownMixLighting and Opaque are declared without a default, so
// the omission rule does not apply to them. hasSceneImage and hasLightBloom are not listed at all:
// ReadExtra derives them from the two strengths.
void ParticleTechniqueProperties::DeclareAttributes(AttributeArray& list)
{
    using P = ParticleTechniqueProperties;
    // The defaults come from a freshly constructed object, so the member initialisers are their
    // only source. Changing an initialiser therefore also changes which value the writer leaves
    // out.
    const P defaults;
    QUILL_PSD_FIELD(P, BlendModes, "BlendMode", BlendMode);
    QUILL_PSD_DEFAULTED(P, float, "AnimTimeScale", AnimTimeScale);
    QUILL_PSD_FIELD(P, float, "AnimAlphaRampWidth", AnimAlphaRampWidth);
    QUILL_PSD_DEFAULTED(P, ShaderVars::ParticleBillboardOrientation, "BillboardOrientation", BillboardOrientation);
    QUILL_PSD_DEFAULTED(P, ShaderVars::ParticleRibbonOrientation, "RibbonOrientation", RibbonOrientation);
    QUILL_PSD_DEFAULTED(P, ShaderVars::ParticleLightingNormal, "LightingNormal", LightingNormal);
    QUILL_PSD_DEFAULTED(P, ShaderVars::ParticleLightingModel, "LightingModel", LightingModel);
    QUILL_PSD_DEFAULTED(P, ShaderVars::ParticleAnimationType, "AnimationType", AnimationType);
    QUILL_PSD_DEFAULTED(P, ShaderVars::ParticleUVDisplacementType, "UVDisplacementType", UVDisplacementType);
    QUILL_PSD_DEFAULTED(P, vec2, "UVDisplacementScrollRate", UVDisplacementScrollRate);
    QUILL_PSD_DEFAULTED(P, vec2, "UVDisplacementTileRate", UVDisplacementTileRate);
    QUILL_PSD_DEFAULTED(P, vec2, "UVDisplacementMag", UVDisplacementMag);
    QUILL_PSD_FIELD(P, vec2, "TopDownMixLighting", TopDownMixLighting);
    QUILL_PSD_DEFAULTED(P, vec4, "UserVec", UserVec);
    QUILL_PSD_DEFAULTED(P, vec3, "DiffuseColor", DiffuseColor);
    QUILL_PSD_DEFAULTED(P, vec3, "SpecularColor", SpecularColor);
    QUILL_PSD_DEFAULTED(P, float, "SceneImageStrength", SceneImageStrength);
    QUILL_PSD_DEFAULTED(P, float, "LightBloomStrength", LightBloomStrength);
    QUILL_PSD_DEFAULTED(P, bool, "EdgeAlpha", EdgeAlpha);
    QUILL_PSD_DEFAULTED(P, bool, "BottomPivot", BottomPivot);
    QUILL_PSD_DEFAULTED(P, bool, "NormalMapped", NormalMapped);
    QUILL_PSD_DEFAULTED(P, bool, "SoftParticle", SoftParticle);
    QUILL_PSD_FIELD(P, bool, "Opaque", Opaque);
}
QUILL_RECORD_DEFINE(ParticleTechniqueProperties, &ParticleTechniqueProperties::DeclareAttributes)

ParticleSystemData::ParticleSystemData() = default;

ParticleSettings::ParticleSettings()
{
    // The one curve that does not start as a default-constructed AttributeCurve.
    GoalSplineT = AttributeCurve::MakeLinear({0.0f, 1.0f}, {0.0f, 0.0f});
}

void ParticleSettings::SetShaderName(const String& name)
{
    // The three particle techniques are built into the shader layer, so they always exist;
    // any other name must be one the shader layer knows.
    const char* text = name.CStr();
    // The comparison is exact and case-sensitive. A name that differs only in case is not taken as
    // built in and goes to the lookup below.
    builtInTechnique = std::strcmp(text, "RenderParticleAdvanced") == 0 ||
                       std::strcmp(text, "RenderParticleNormalAdvanced") == 0 ||
                       std::strcmp(text, "RenderRibbonAdvanced") == 0;
    // Find may come back with null for a name it does not know, which the next test handles; Get
    // is kept for names that are certain to exist.
    technique = builtInTechnique ? ShaderCache::Get(text) : ShaderCache::Find(text);
    if (!technique)
    {
        // An unknown name is not kept: after setting "Foo", GetShaderName answers
        // "RenderParticleAdvanced", and that is what a later write stores. The flag has to be
        // raised here too, because the comparison above failed for the name given while the
        // fallback is one of the three.
        technique = ShaderCache::Get(kDefaultParticleTechnique);
        builtInTechnique = true;
    }
}

// Unlike TechniqueName, this shows that no technique was set by answering an empty string. Reading
// that empty string back through SetShaderName selects the default technique.
String ParticleSettings::GetShaderName() const
{
    return technique && technique->name ? String(technique->name) : String();
}

// The pointer is borrowed from the technique record or from the constant, so the caller must not
// free it.
const char* ParticleSettings::TechniqueName() const
{
    return technique && technique->name ? technique->name : kDefaultParticleTechnique;
}

// The members live in the ParticleSettings base, but their positions are taken within
// ParticleSystemData, the object the attributes are applied to.
void ParticleSystemData::DeclareAttributes(AttributeArray& list)
{
    using D = ParticleSystemData;
    // The plain settings record is enough here, since only DurationType and SoftParticleScale take
    // their default from it.
    const ParticleSettings defaults;
    QUILL_PSD_FIELD(D, AttributeCurve, "ParticleLifetime", ParticleLifetime);
    QUILL_PSD_FIELD(D, AttributeCurve, "ParticleRate", ParticleRate);
    QUILL_PSD_FIELD(D, float, "Duration", Duration);
    QUILL_PSD_FIELD(D, bool, "SmoothOrient", SmoothOrient);
    QUILL_PSD_DEFAULTED(D, EmitterDuration, "DurationType", DurationType);
    // The member carries a trailing underscore because its type already has the name EmitterType;
    // the text name does not.
    QUILL_PSD_FIELD(D, EmitterType, "EmitterType", EmitterType_);
    QUILL_PSD_FIELD(D, AttributeCurve, "EmitterLength", EmitterLength);
    QUILL_PSD_FIELD(D, AttributeCurve, "EmitterWidth", EmitterWidth);
    QUILL_PSD_FIELD(D, AttributeCurve, "EmitterHeight", EmitterHeight);
    QUILL_PSD_FIELD(D, float, "RagdollAreaRate", RagdollAreaRate);
    QUILL_PSD_FIELD(D, float, "UseEmitterNormal", UseEmitterNormal);
    QUILL_PSD_FIELD(D, float, "MaxEmitPerMeter", MaxEmitPerMeter);
    QUILL_PSD_FIELD(D, vec2, "DirectionCone", DirectionCone);
    QUILL_PSD_FIELD(D, vec4, "SmoothTCBX", SmoothTCBX);
    QUILL_PSD_FIELD(D, AttributeCurve, "InitialSpeed", InitialSpeed);
    QUILL_PSD_FIELD(D, AttributeCurve, "GlobalForceX", GlobalForceX);
    QUILL_PSD_FIELD(D, AttributeCurve, "GlobalForceY", GlobalForceY);
    QUILL_PSD_FIELD(D, AttributeCurve, "GlobalForceZ", GlobalForceZ);
    QUILL_PSD_FIELD(D, AttributeCurve, "GlobalDragX", GlobalDragX);
    QUILL_PSD_FIELD(D, AttributeCurve, "GlobalDragY", GlobalDragY);
    QUILL_PSD_FIELD(D, AttributeCurve, "GlobalDragZ", GlobalDragZ);
    QUILL_PSD_FIELD(D, AttributeCurve, "WindLinear", WindLinear);
    QUILL_PSD_FIELD(D, AttributeCurve, "WindExponential", WindExponential);
    QUILL_PSD_FIELD(D, float, "Warmup", Warmup);
    QUILL_PSD_FIELD(D, vec2, "InitRotation", InitRotation);
    QUILL_PSD_FIELD(D, vec3, "InheritVelocity", InheritVelocity);
    QUILL_PSD_FIELD(D, float, "InheritTransformScale", InheritTransformScale);
    QUILL_PSD_FIELD(D, float, "InheritOrientationScale", InheritOrientationScale);
    QUILL_PSD_FIELD(D, float, "InheritTransformFalloff", InheritTransformFalloff);
    QUILL_PSD_FIELD(D, float, "BoundingBoxSortScale", BoundingBoxSortScale);
    QUILL_PSD_FIELD(D, vec2, "ProportionalVelocity", ProportionalVelocity);
    QUILL_PSD_FIELD(D, float, "ThreeDRotation", ThreeDRotation);
    QUILL_PSD_FIELD(D, bool, "HeightfieldCollision", HeightfieldCollision);
    QUILL_PSD_FIELD(D, vec3, "CollisionRestitution", CollisionRestitution);
    QUILL_PSD_FIELD(D, float, "CollisionTolerance", CollisionTolerance);
    QUILL_PSD_FIELD(D, AttributeCurve, "GoalSeekPos", GoalSeekPos);
    QUILL_PSD_FIELD(D, AttributeCurve, "GoalSeekOri", GoalSeekOri);
    QUILL_PSD_FIELD(D, vec3, "GoalOffset", GoalOffset);
    QUILL_PSD_FIELD(D, float, "GoalKillRadius", GoalKillRadius);
    QUILL_PSD_FIELD(D, AttributeCurve, "GoalSplineT", GoalSplineT);
    QUILL_PSD_FIELD(D, AttributeCurve, "GoalSplineX", GoalSplineX);
    QUILL_PSD_FIELD(D, AttributeCurve, "GoalSplineY", GoalSplineY);
    QUILL_PSD_FIELD(D, AttributeCurve, "GoalSplineZ", GoalSplineZ);
    QUILL_PSD_FIELD(D, vec3, "NoiseParam", NoiseParam);
    QUILL_PSD_FIELD(D, vec3, "NoiseResolution", NoiseResolution);
    QUILL_PSD_FIELD(D, vec3, "NoiseGain", NoiseGain);
    QUILL_PSD_FIELD(D, float, "NoiseForce", NoiseForce);
    QUILL_PSD_FIELD(D, float, "NoiseAccel", NoiseAccel);
    QUILL_PSD_FIELD(D, float, "NoiseRotation", NoiseRotation);
    QUILL_PSD_FIELD(D, AttributeCurve, "NoiseMagnitude", NoiseMagnitude);
    QUILL_PSD_FIELD(D, RsRef<Texture>, "Albedo", Albedo);
    QUILL_PSD_FIELD(D, RsRef<Texture>, "Normal", Normal);
    QUILL_PSD_FIELD(D, RsRef<Texture>, "Sparkle", Sparkle);
    // The member is a pointer to a record, which text cannot hold, so the name passes through the
    // accessors. Going through SetShaderName also keeps builtInTechnique in step with the
    // technique.
    list.Add(new AccessorAttribute<String, D>("ShaderName", false, &D::GetShaderName, &D::SetShaderName));
    QUILL_PSD_FIELD(D, bool, "EffectsPass", EffectsPass);
    QUILL_PSD_DEFAULTED(D, float, "SoftParticleScale", SoftParticleScale);
    QUILL_PSD_FIELD(D, float, "FogAmount", FogAmount);
    QUILL_PSD_FIELD(D, AttributeCurve, "ScaleX", ScaleX);
    QUILL_PSD_FIELD(D, AttributeCurve, "ScaleY", ScaleY);
    QUILL_PSD_FIELD(D, AttributeCurve, "RotationSpeed", RotationSpeed);
    QUILL_PSD_FIELD(D, AttributeCurve, "ColorR", ColorR);
    QUILL_PSD_FIELD(D, AttributeCurve, "ColorG", ColorG);
    QUILL_PSD_FIELD(D, AttributeCurve, "ColorB", ColorB);
    QUILL_PSD_FIELD(D, AttributeCurve, "Alpha", Alpha);
    QUILL_PSD_FIELD(D, AttributeCurve, "Incandescence", Incandescence);
    QUILL_PSD_FIELD(D, AttributeCurve, "User", User);
    QUILL_PSD_FIELD(D, vec2, "FarCullRange", FarCullRange);
    QUILL_PSD_FIELD(D, vec2, "NearCullRange", NearCullRange);
    QUILL_PSD_FIELD(D, vec2, "DistanceCull", DistanceCull);
    // A nested record, written with the attribute list of ParticleTechniqueProperties.
    QUILL_PSD_FIELD(D, ParticleTechniqueProperties, "TechniqueProperties", TechniqueProperties);
    QUILL_PSD_FIELD(D, bool, "Ribbon", Ribbon);
    QUILL_PSD_FIELD(D, bool, "RibbonToEmitter", RibbonToEmitter);
    QUILL_PSD_FIELD(D, u32, "RibbonLength", RibbonLength);
    QUILL_PSD_FIELD(D, float, "RibbonTailLength", RibbonTailLength);
    QUILL_PSD_FIELD(D, float, "CameraOffset", CameraOffset);
    // These three are attributes so that finished statistics can travel with the settings;
    // ReadExtra does not compute them again when _Cached was read as true.
    QUILL_PSD_FIELD(D, bool, "_Cached", _Cached);
    QUILL_PSD_FIELD(D, float, "_SpawnCount", _SpawnCount);
    QUILL_PSD_FIELD(D, float, "_AvgLifetime", _AvgLifetime);
}
#undef QUILL_PSD_FIELD
#undef QUILL_PSD_DEFAULTED
QUILL_RTTI_DEFINE(ParticleSystemData, RTTIObject, MemoryTag::Particle, RTTICreate<ParticleSystemData>,
                  &ParticleSystemData::DeclareAttributes, nullptr)

namespace
{
// One thirtieth of a second, the time between two samples of a curve.
constexpr float kParticleSampleStep = 0.033333335f;

// The largest of v - w, v and v + w at t: the envelope of the values the curve can give.
float CurveEnvelope(const AttributeCurve& curve, float t)
{
    const float v = EvaluateParticleCurve(curve, t, 0.0f);
    // The evaluation at 1 gives v + w, so the difference is the variance alone. It may be
    // negative, which is why both sides are tried: with v = 2 and 1.5 at full variance, w is -0.5
    // and the envelope is v - w = 2.5.
    const float w = EvaluateParticleCurve(curve, t, 1.0f) - v;
    float e = v - w;
    if (v > e)
        e = v;
    if (v + w > e)
        e = v + w;
    return e;
}

float ClampUnit(float t)
{
    // Written as a negated comparison so that NaN also becomes 0. ComputeSpawnCount relies on this
    // when Duration is 0 and its first position is 0 / 0.
    if (!(t > 0.0f))
        return 0.0f;
    return t < 1.0f ? t : 1.0f;
}

bool CurveIsBroken(const AttributeCurve& curve)
{
    // Five rows of values are checked but only four of variance, hence the extra test on i.
    for (u32 i = 0; i < 5; ++i)
        for (int k = 0; k < 4; ++k)
            if (std::isnan(curve.GetValueRow(i)[k]) || (i < 4 && std::isnan(curve.GetVarianceRow(i)[k])))
                return true;
    // Reached only when no entry is NaN, since a NaN bound would compare as false and pass. A
    // curve that dips below 0 while its bound stays at or above 0 is accepted; ComputeSpawnCount
    // counts its negative samples as 0.
    return curve.GetUpperBound() < 0.0f;
}
} // namespace

float ParticleSystemData::ComputeAverageLifetime() const
{
    // The sample count is an integer, at least 1 and capped; a duration past the cap is sampled
    // more coarsely instead of hanging or overflowing the count.
    const float samples = Duration / kParticleSampleStep + 1.0f;
    // A duration that is negative or NaN fails both comparisons and keeps the single sample. The
    // conversion to an integer thus only sees numbers from 1 up to the cap, where it is well
    // defined.
    u32 n = 1;
    if (samples >= float(kMaxStatisticSamples))
        n = kMaxStatisticSamples;
    else if (samples >= 1.0f)
        n = u32(samples);
    // The samples are spread over the unit range of the curve and leave out its end. A Duration of
    // 0.25 gives about 8.5, so n = 8, the step is 0.125 and t runs from 0 to 0.875.
    const float step = 1.0f / float(n);
    float t = 0.0f;
    double sum = 0.0;
    for (u32 i = 0; i < n; ++i)
    {
        // Summed in double, because up to 65536 terms would lose precision in a float.
        sum += CurveEnvelope(ParticleLifetime, ClampUnit(t));
        t += step;
    }
    return float(sum / double(n));
}

float ParticleSystemData::ComputeSpawnCount() const
{
    // The answer for no particles at all: a sum of 0 plus the half added at the end. NaN has to be
    // caught here, as it would fail the comparison below and turn the weight into NaN.
    if (Duration < 0.0f || std::isnan(Duration))
        return 0.5f;
    // Normal durations keep the float accumulation of t (so Duration 1 takes 30 samples); a
    // duration past the cap takes the capped number of evenly spaced samples, each weighted by
    // its share of the duration.
    const u32 cap = kMaxStatisticSamples;
    double sum = 0.0;
    // The branch changes at about 2184 seconds, which is 65536 samples of a thirtieth of a second.
    if (Duration / kParticleSampleStep < float(cap))
    {
        float t = 0.0f;
        u32 taken = 0;
        // The body runs before the test, so even a Duration of 0 takes one sample. A steady rate
        // of 60 then gives 60 / 30 = 2 particles, and the answer is about 2.5.
        do
        {
            float u = t / Duration;
            u = ClampUnit(u);
            const float e = CurveEnvelope(ParticleRate, u);
            // A rate below 0 emits nothing; without the clamp it would cancel particles counted at
            // other times.
            sum += double(e > 0.0f ? e : 0.0f) * double(kParticleSampleStep);
            t += kParticleSampleStep;
        } while (t <= Duration && ++taken < cap);
    }
    else
    {
        // The seconds each sample stands for: a Duration of 6553.6 gives 0.1.
        const double weight = double(Duration) / double(cap);
        for (u32 i = 0; i < cap; ++i)
        {
            // The position is computed from i rather than accumulated, so no rounding error builds
            // up. It stays within 0 and 65535 / 65536 and needs no clamp.
            const float e = CurveEnvelope(ParticleRate, float(double(i) / double(cap)));
            sum += double(e > 0.0f ? e : 0.0f) * weight;
        }
    }
    // The half turns the consumer's truncation into rounding to nearest: a sum of 2.6 becomes 3.1
    // and yields 3, while 2.4 becomes 2.9 and yields 2.
    return float(sum + 0.5);
}

bool ParticleSystemData::Sanitize(const char* resourceName)
{
    // Read from a pack, the settings are built inside the loader's log context, which names the
    // resource; read from anywhere else they may have no name at all.
    const u32 depth = Log::GetContextDepth();
    const char* context = depth ? Log::GetContext(depth - 1) : nullptr;
    // A name passed in wins over the log context; an empty one counts as none. ReadExtra passes
    // null and so depends on the context.
    const char* name = resourceName && resourceName[0] ? resourceName : (context ? context : "(unnamed)");
    bool changed = false;
    for (AttributeCurve* curve : {&ParticleRate, &ParticleLifetime})
    {
        // A broken curve is replaced whole rather than mended entry by entry, so none of its other
        // values survive.
        if (CurveIsBroken(*curve))
        {
            Log::Get().Printf(kLogParticle, kLogWarning,
                              "particle system '%s': %s is negative or not a number; set to 0", name,
                              curve == &ParticleRate ? "ParticleRate" : "ParticleLifetime");
            *curve = AttributeCurve();
            changed = true;
        }
    }
    // The negated form catches NaN as well as negative numbers; Warmup < 0 would let NaN through.
    if (!(Warmup >= 0.0f))
    {
        // Logged before the assignment, so that the message shows the value that was rejected.
        Log::Get().Printf(kLogParticle, kLogWarning,
                          "particle system '%s': Warmup %g is negative or not a number; set to 0", name,
                          double(Warmup));
        Warmup = 0.0f;
        changed = true;
    }
    // True when at least one setting was replaced. ReadExtra ignores the answer.
    return changed;
}

void ParticleSystemData::ReadExtra(InputDataStream& stream)
{
    RTTIObject::ReadExtra(stream);
    // Comes before the statistics, which read both curves: one NaN sample would make the whole sum
    // NaN. It also comes before the test of _Cached, so settings that arrive with their statistics
    // are still checked.
    Sanitize(nullptr);
    if (_Cached)
        return;
    _Cached = true;
    _AvgLifetime = ComputeAverageLifetime();
    _SpawnCount = ComputeSpawnCount();
    // DirectionCone is in degrees and the factor is pi / 180, so an angle of 60 gives a cosine of
    // 0.5.
    coneCos0 = std::cos(DirectionCone.x * 0.017453292f);
    coneCos1 = std::cos(DirectionCone.y * 0.017453292f);
    // A small threshold instead of 0, so a strength that is merely close to zero counts as off.
    // The default strengths of 1 and 0 give true and false, matching the initialisers of the two
    // flags.
    TechniqueProperties.hasSceneImage = TechniqueProperties.SceneImageStrength > 0.00001f;
    TechniqueProperties.hasLightBloom = TechniqueProperties.LightBloomStrength > 0.00001f;
}

namespace
{
// Static, like the descriptor below that stores its address, because the descriptor's pointer is
// handed out and registered and has to stay valid.
ParticleRsManager s_particleDataManager;
// In the graphics category (1), as the built-in table has it: the resource system's shut-down
// and the graphics manager's unload only free rows of a category.
RsTypeDescriptor s_particleDataType = {
    "ParticleSystemData",  "Prtcl", "Particle System", u32(sizeof(ParticleSystemData)), 0x1, 0, 1, 0,
    &s_particleDataManager};

// Registers the text names of an enumeration under its type. The numbers are passed as plain
// integers, so a changed enumerator has to be changed in the calling lists as well.
template <class E>
void AddParticleEnum(std::initializer_list<std::pair<const char*, s32>> values)
{
    for (const auto& [text, value] : values)
        Enum::AddValue(typeid(E), text, value);
}
} // namespace

const RsTypeDescriptor* ParticleSystemData::GetResourceType()
{
    return &s_particleDataType;
}

void ParticleSystemData::RegisterTypes()
{
    static bool s_registered = false;
    if (s_registered)
        return;
    // Set before the work starts, so a nested call returns at once. The flag is a plain bool with
    // no lock, so the first call must not overlap with another.
    s_registered = true;
    // Settings name their technique as they are read: the built-in records must be there.
    ShaderCache::RegisterBuiltIns();
    (void)ParticleSystemData::StaticType();
    AddParticleEnum<EmitterType>({{"kEMITTER_Point", 0},
                                  {"kEMITTER_Box", 1},
                                  {"kEMITTER_Sphere", 2},
                                  {"kEMITTER_Spline", 3},
                                  {"kEMITTER_Cylinder", 4},
                                  {"kEMITTER_Skeleton", 5},
                                  {"kEMITTER_Ragdoll", 6},
                                  {"kEMITTER_Skydome", 7},
                                  {"kEMITTER_Weather", 8}});
    AddParticleEnum<EmitterDuration>({{"kDURATION_Limited", 0}, {"kDURATION_Infinite", 1}, {"kDURATION_Burst", 2}});
    RegisterGraphicsEnums();
    RsHandleWord::BindHandleTypes<ParticleSystemData>(&s_particleDataType);
    // Registered last, when the technique records, the enumeration names and the handle binding
    // that reading and writing draw on have been set up.
    Rs_DescriptorRegistry::Register(&s_particleDataType, &ParticleSystemData::GetAttributes,
                                    &RsWriteObject<ParticleSystemData>, &RsReadObject<ParticleSystemData>);
}
