/*
 * Turns particle system data into a flat run of bytes and back, and serves the resource system's
 * requests to create, load, write and destroy it. A load goes from the manager through LoadFrom
 * into ReadBinary, which pulls the fields one after another out of a ParticleBinaryReader; a
 * failure there sticks, so the verdict is taken once at the end. The layout carries no field names
 * or offsets, so the writing and reading functions must list the same fields in the same order
 * with the same widths. A version word in front, a marker before the technique block and an end
 * word are what expose data that does not fit.
 */
#include "effects/particles/ParticleRsManager.h"

#include "core/Log.h"
#include "core/Memory.h"
#include "effects/particles/ParticleSystemData.h"
#include "resources/EndianFile.h"
#include "resources/File.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsCacheHelper.h"
#include "resources/Rs_Mount.h"

#include <cstring>
#include <new>

// Reads the fields of the binary form from a file, in the file's own order and never swapped.
// Every read is checked against the bytes left: a short read fails the reader for good and
// yields zeros, so a caller reads a whole block and checks once.
class ParticleBinaryReader
{
public:
    // Reading starts at the file's current position. The reader holds only a reference, so the
    // file must outlive it.
    explicit ParticleBinaryReader(File& file) : m_file(file) {}

    bool Ok() const { return m_ok; }
    void Fail(const char* why)
    {
        // The first reason is kept, because later failures merely follow from it.
        if (m_ok)
            m_why = why;
        m_ok = false;
    }
    // Null until a failure. The reasons passed here are string literals, so the pointer stays
    // valid after the reader is gone, which ReadBinary relies on when it hands it to its caller.
    const char* Why() const { return m_why; }

    u32 Word()
    {
        u32 value = 0;
        Bytes(&value, 4);
        return value;
    }
    s32 Int() { return s32(Word()); }
    // The bits are read as a word and copied across, which avoids reinterpreting the pointer;
    // after a failure the bits are zero and the result is 0.0f.
    float Float()
    {
        const u32 bits = Word();
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    }
    // A flag takes one byte in the data and any nonzero value counts as true. Fields after it are
    // therefore not aligned to four bytes.
    bool Bool()
    {
        u8 value = 0;
        Bytes(&value, 1);
        return value != 0;
    }
    vec2 Vec2()
    {
        // Each Float moves the file on, so x, which is stored first, has to be taken before y.
        const float x = Float();
        return vec2{x, Float()};
    }
    vec3 Vec3()
    {
        const float x = Float();
        const float y = Float();
        return vec3{x, y, Float()};
    }
    vec4 Vec4()
    {
        const float x = Float();
        const float y = Float();
        const float z = Float();
        return vec4{x, y, z, Float()};
    }
    // A size word of 144 and the curve's 36 floats; any other size fails the read.
    void Curve(AttributeCurve& curve)
    {
        const u32 size = Word();
        if (!m_ok)
            return;
        // kBinarySize counts the size word as well, so it is taken off: 36 floats of 4 bytes make
        // 144.
        if (size != AttributeCurve::kBinarySize - 4)
            return Fail("a curve's size is not 144");
        // Tested before the rows are read, so that a cut-off curve leaves its target as it was
        // instead of partly filled with zeros.
        if (Left() < size)
            return Fail("a curve runs past the end");
        curve.ReadBinaryRows(*this);
    }
    // A counted string (length with its zero; 0 for empty) of which at most capacity - 1
    // characters are kept, up to its first zero; the rest is skipped.
    void String(char* out, u32 capacity)
    {
        // Terminated first, so that each early return leaves an empty string. The capacity must be
        // at least 1.
        out[0] = 0;
        const u32 length = Word();
        if (!m_ok || length == 0)
            return;
        // This also bounds the skip below, so the position cannot be moved past the end of the
        // data.
        if (length > Left())
            return Fail("a string runs past the end");
        // One place is held back for the zero. With a capacity of 256, a length of 300 keeps 255
        // characters and skips 45, while a length of 10 keeps all 10 and skips none.
        const u32 kept = length < capacity ? length : capacity - 1;
        Bytes(out, kept);
        out[kept] = 0;
        Skip(length - kept);
    }
    // A texture by its resource name (empty for none), read through the resource system's
    // reference reader; a name that runs past the end fails the read.
    RsRef<Texture> TextureRef()
    {
        // After a failure the position means nothing, so no name is looked up from it.
        if (!m_ok)
            return RsRef<Texture>();
        // This stream works on the same file, so the reader carries on from wherever the reference
        // reader leaves the position.
        EndianFile stream(&m_file, false);
        const u32 handle = RsCacheHelper::ReadRef(&Rs_BuiltinType(RsBuiltinType::Texture), stream);
        // ReadRef does not go through Bytes and so cannot mark this reader as failed; an overrun
        // is recognised by the position afterwards.
        if (m_file.Tell() > m_file.GetSize())
            Fail("a texture name runs past the end");
        return RsRef<Texture>(RsHandle(handle));
    }

private:
    // Gives 0 when the position is negative or at or beyond the end. Without the test, a size of
    // 100 and a position of 104 would wrap to a huge unsigned count and let reads through.
    u64 Left()
    {
        const s64 size = m_file.GetSize();
        const s64 at = m_file.Tell();
        return at >= 0 && size > at ? u64(size - at) : 0;
    }
    void Bytes(void* out, u32 n)
    {
        // The order matters: once failed, the file is not touched again. A read that returns fewer
        // bytes than asked counts as a failure, and the whole output is cleared, including any
        // part already filled.
        if (!m_ok || Left() < n || m_file.Read(out, n) != s32(n))
        {
            std::memset(out, 0, n);
            Fail("the data ends early");
        }
    }
    // Moves relative to the current position. Only the result of the seek is tested here, so the
    // caller checks n against Left beforehand.
    void Skip(u32 n)
    {
        if (m_ok && m_file.Seek(s64(n), 1) < 0)
            Fail("the data ends early");
    }

    File& m_file;
    bool m_ok = true;
    const char* m_why = nullptr;
};

namespace
{
// ReadBinary accepts exactly this value, so changing it makes all data written before unreadable.
constexpr u32 kParticleVersion = 0;
constexpr u32 kTechniqueWord = 0x70727470; // 'prtp'
constexpr u32 kEndWord = 0x70727463;       // 'prtc'
// Includes the closing zero, so at most 255 characters of a shader name survive a load.
constexpr u32 kShaderNameCapacity = 256;

// Written as a single byte whatever the size of bool, to match the reader's Bool; byte order plays
// no part.
void PutBool(EndianFile& out, bool value)
{
    const u8 byte = value ? 1 : 0;
    (void)out.GetFile()->Write(&byte, 1);
}

// Vectors go out one float at a time, so each component gets the target's byte order and no
// padding reaches the file.
void PutVec(EndianFile& out, const vec2& v)
{
    out.WriteFloat(v.x);
    out.WriteFloat(v.y);
}

void PutVec(EndianFile& out, const vec3& v)
{
    out.WriteFloat(v.x);
    out.WriteFloat(v.y);
    out.WriteFloat(v.z);
}

void PutVec(EndianFile& out, const vec4& v)
{
    out.WriteFloat(v.x);
    out.WriteFloat(v.y);
    out.WriteFloat(v.z);
    out.WriteFloat(v.w);
}

// The object is built in place in tagged memory, so it must be released through FreeParticleData
// and not with delete. Null when the allocation fails.
ParticleSystemData* NewParticleData()
{
    static_assert(alignof(ParticleSystemData) <= 16);
    void* block = Memory::AllocAligned(sizeof(ParticleSystemData), 16, MemoryTag::Particle);
    return block ? new (block) ParticleSystemData() : nullptr;
}

void FreeParticleData(ParticleSystemData* object)
{
    if (!object)
        return;
    // Placement new leaves the destructor to be called by hand, and it has to run before the block
    // is given back.
    object->~ParticleSystemData();
    Memory::Free(object);
}

// Enumerations take a full 32-bit word in the data, whatever the size of their type in memory.
template <class T>
T ReadEnum(ParticleBinaryReader& in)
{
    return T(in.Int());
}

// The curves of row 21 of the layout, in their stored order.
constexpr AttributeCurve ParticleSettings::* kMotionCurves[] = {
    &ParticleSettings::GlobalForceX, &ParticleSettings::GlobalForceY,    &ParticleSettings::GlobalForceZ,
    &ParticleSettings::GlobalDragX,  &ParticleSettings::GlobalDragY,     &ParticleSettings::GlobalDragZ,
    &ParticleSettings::WindLinear,   &ParticleSettings::WindExponential, &ParticleSettings::User,
    &ParticleSettings::InitialSpeed, &ParticleSettings::Incandescence,   &ParticleSettings::Alpha,
    &ParticleSettings::ScaleX,       &ParticleSettings::ScaleY,          &ParticleSettings::RotationSpeed,
    &ParticleSettings::ColorR,       &ParticleSettings::ColorG,          &ParticleSettings::ColorB};

// Writer and reader both walk these tables, so the order of the entries is part of the format:
// moving one breaks existing data without any compile error.
constexpr AttributeCurve ParticleSettings::* kSplineCurves[] = {
    &ParticleSettings::GoalSplineT, &ParticleSettings::GoalSplineX, &ParticleSettings::GoalSplineY,
    &ParticleSettings::GoalSplineZ};
} // namespace

// The block takes 125 bytes: the marker (4), five flags (5), seven enumerations (28), two floats
// (8), four pairs (32), two colours (24), the user vector (16) and two strengths (8).
void ParticleTechniqueProperties::WriteBinary(EndianFile& out) const
{
    out.WriteU32(kTechniqueWord);
    for (bool flag : {Opaque, EdgeAlpha, BottomPivot, NormalMapped, SoftParticle})
        PutBool(out, flag);
    for (s32 value : {s32(BlendMode), s32(BillboardOrientation), s32(RibbonOrientation), s32(LightingNormal),
                      s32(LightingModel), s32(AnimationType), s32(UVDisplacementType)})
        out.WriteU32(u32(value));
    out.WriteFloat(AnimTimeScale);
    out.WriteFloat(AnimAlphaRampWidth);
    for (const vec2& v : {TopDownMixLighting, UVDisplacementScrollRate, UVDisplacementTileRate, UVDisplacementMag})
        PutVec(out, v);
    PutVec(out, DiffuseColor);
    PutVec(out, SpecularColor);
    PutVec(out, UserVec);
    out.WriteFloat(SceneImageStrength);
    out.WriteFloat(LightBloomStrength);
}

void ParticleTechniqueProperties::ReadBinary(ParticleBinaryReader& in)
{
    // A block without its word is left unread: what follows is then read from the wrong place
    // and the end word catches it.
    if (in.Word() != kTechniqueWord)
        return;
    Opaque = in.Bool();
    EdgeAlpha = in.Bool();
    BottomPivot = in.Bool();
    NormalMapped = in.Bool();
    SoftParticle = in.Bool();
    BlendMode = ReadEnum<BlendModes>(in);
    BillboardOrientation = ReadEnum<ShaderVars::ParticleBillboardOrientation>(in);
    RibbonOrientation = ReadEnum<ShaderVars::ParticleRibbonOrientation>(in);
    LightingNormal = ReadEnum<ShaderVars::ParticleLightingNormal>(in);
    LightingModel = ReadEnum<ShaderVars::ParticleLightingModel>(in);
    AnimationType = ReadEnum<ShaderVars::ParticleAnimationType>(in);
    UVDisplacementType = ReadEnum<ShaderVars::ParticleUVDisplacementType>(in);
    AnimTimeScale = in.Float();
    AnimAlphaRampWidth = in.Float();
    TopDownMixLighting = in.Vec2();
    UVDisplacementScrollRate = in.Vec2();
    UVDisplacementTileRate = in.Vec2();
    UVDisplacementMag = in.Vec2();
    DiffuseColor = in.Vec3();
    SpecularColor = in.Vec3();
    UserVec = in.Vec4();
    SceneImageStrength = in.Float();
    LightBloomStrength = in.Float();
    // These two flags are not stored but derived, so they must follow the strengths. A strength of
    // 0.5 sets its flag; zero, a negative value or exactly 0.00001 does not.
    hasSceneImage = SceneImageStrength > 0.00001f;
    hasLightBloom = LightBloomStrength > 0.00001f;
}

void ParticleSystemData::WriteBinary(File& file, bool bigEndian) const
{
    EndianFile out(&file, bigEndian);
    out.WriteU32(kParticleVersion);
    TechniqueProperties.WriteBinary(out);
    ParticleRate.WriteBinary(out);
    ParticleLifetime.WriteBinary(out);
    // The references are stored in the form that TextureRef reads back, in the order albedo,
    // normal, sparkle.
    for (const RsRef<Texture>* texture : {&Albedo, &Normal, &Sparkle})
        RsCacheHelper::WriteRef(texture->GetWord(), out);
    out.WriteString(GetShaderName().CStr());
    out.WriteFloat(SoftParticleScale);
    out.WriteFloat(Warmup);
    out.WriteFloat(Duration);
    out.WriteU32(u32(DurationType));
    out.WriteU32(u32(EmitterType_));
    PutBool(out, EffectsPass);
    EmitterLength.WriteBinary(out);
    EmitterWidth.WriteBinary(out);
    EmitterHeight.WriteBinary(out);
    out.WriteFloat(RagdollAreaRate);
    out.WriteFloat(UseEmitterNormal);
    out.WriteFloat(MaxEmitPerMeter);
    PutVec(out, DirectionCone);
    out.WriteFloat(coneCos0);
    out.WriteFloat(coneCos1);
    for (AttributeCurve ParticleSettings::* curve : kMotionCurves)
        (this->*curve).WriteBinary(out);
    PutVec(out, InitRotation);
    PutBool(out, SmoothOrient);
    PutVec(out, SmoothTCBX);
    out.WriteFloat(InheritTransformScale);
    out.WriteFloat(InheritOrientationScale);
    out.WriteFloat(InheritTransformFalloff);
    PutVec(out, InheritVelocity);
    out.WriteFloat(BoundingBoxSortScale);
    PutVec(out, ProportionalVelocity);
    out.WriteFloat(ThreeDRotation);
    out.WriteFloat(FogAmount);
    PutVec(out, FarCullRange);
    PutVec(out, NearCullRange);
    PutVec(out, DistanceCull);
    GoalSeekPos.WriteBinary(out);
    GoalSeekOri.WriteBinary(out);
    PutVec(out, GoalOffset);
    out.WriteFloat(GoalKillRadius);
    for (AttributeCurve ParticleSettings::* curve : kSplineCurves)
        (this->*curve).WriteBinary(out);
    PutVec(out, NoiseParam);
    PutVec(out, NoiseResolution);
    PutVec(out, NoiseGain);
    out.WriteFloat(NoiseForce);
    out.WriteFloat(NoiseAccel);
    out.WriteFloat(NoiseRotation);
    NoiseMagnitude.WriteBinary(out);
    PutBool(out, HeightfieldCollision);
    out.WriteFloat(CollisionTolerance);
    PutVec(out, CollisionRestitution);
    PutBool(out, Ribbon);
    PutBool(out, RibbonToEmitter);
    out.WriteU32(RibbonLength);
    out.WriteFloat(RibbonTailLength);
    out.WriteFloat(CameraOffset);
    PutBool(out, _Cached);
    out.WriteFloat(_SpawnCount);
    out.WriteFloat(_AvgLifetime);
    out.WriteU32(kEndWord);
}

// On success `why` is null. On failure it holds the reason and the object may be partly
// overwritten, with zeros for whatever could not be read, so the caller should discard it as
// LoadFrom does.
bool ParticleSystemData::ReadBinary(File& file, const char*& why)
{
    ParticleBinaryReader in(file);
    why = nullptr;
    if (in.Word() != kParticleVersion)
    {
        why = in.Ok() ? "its version is not 0" : "the data ends early";
        return false;
    }
    TechniqueProperties.ReadBinary(in);
    in.Curve(ParticleRate);
    in.Curve(ParticleLifetime);
    Albedo = in.TextureRef();
    Normal = in.TextureRef();
    Sparkle = in.TextureRef();
    char shaderName[kShaderNameCapacity];
    in.String(shaderName, kShaderNameCapacity);
    SetShaderName(::String(shaderName));
    SoftParticleScale = in.Float();
    Warmup = in.Float();
    Duration = in.Float();
    DurationType = ReadEnum<EmitterDuration>(in);
    EmitterType_ = ReadEnum<EmitterType>(in);
    EffectsPass = in.Bool();
    in.Curve(EmitterLength);
    in.Curve(EmitterWidth);
    in.Curve(EmitterHeight);
    RagdollAreaRate = in.Float();
    UseEmitterNormal = in.Float();
    MaxEmitPerMeter = in.Float();
    DirectionCone = in.Vec2();
    // The cosines are taken as stored and not worked out from DirectionCone here.
    coneCos0 = in.Float();
    coneCos1 = in.Float();
    for (AttributeCurve ParticleSettings::* curve : kMotionCurves)
        in.Curve(this->*curve);
    InitRotation = in.Vec2();
    SmoothOrient = in.Bool();
    SmoothTCBX = in.Vec4();
    InheritTransformScale = in.Float();
    InheritOrientationScale = in.Float();
    InheritTransformFalloff = in.Float();
    InheritVelocity = in.Vec3();
    BoundingBoxSortScale = in.Float();
    ProportionalVelocity = in.Vec2();
    ThreeDRotation = in.Float();
    FogAmount = in.Float();
    FarCullRange = in.Vec2();
    NearCullRange = in.Vec2();
    DistanceCull = in.Vec2();
    in.Curve(GoalSeekPos);
    in.Curve(GoalSeekOri);
    GoalOffset = in.Vec3();
    GoalKillRadius = in.Float();
    for (AttributeCurve ParticleSettings::* curve : kSplineCurves)
        in.Curve(this->*curve);
    NoiseParam = in.Vec3();
    NoiseResolution = in.Vec3();
    NoiseGain = in.Vec3();
    NoiseForce = in.Float();
    NoiseAccel = in.Float();
    NoiseRotation = in.Float();
    in.Curve(NoiseMagnitude);
    HeightfieldCollision = in.Bool();
    CollisionTolerance = in.Float();
    CollisionRestitution = in.Vec3();
    Ribbon = in.Bool();
    RibbonToEmitter = in.Bool();
    RibbonLength = in.Word();
    RibbonTailLength = in.Float();
    CameraOffset = in.Float();
    _Cached = in.Bool();
    _SpawnCount = in.Float();
    _AvgLifetime = in.Float();
    const u32 end = in.Word();
    // Asked before the end word is compared: after a short read that word is 0, and the message
    // would otherwise blame the end word instead of the real cause.
    if (!in.Ok())
    {
        why = in.Why();
        return false;
    }
    // Catches data that is long enough but out of step, where a field of the wrong width has
    // shifted everything behind it.
    if (end != kEndWord)
    {
        why = "its end word is not 'prtc'";
        return false;
    }
    return true;
}

void* ParticleRsManager::Create(const RsTypeDescriptor* descriptor)
{
    (void)descriptor;
    return NewParticleData();
}

void ParticleRsManager::Destroy(const RsTypeDescriptor* descriptor, void* instance)
{
    (void)descriptor;
    FreeParticleData(static_cast<ParticleSystemData*>(instance));
}

// The caller owns the result and releases it through Destroy. Null means that memory ran out, or
// that the data was refused, in which case the reason is logged and the half-read object freed.
ParticleSystemData* ParticleRsManager::LoadFrom(File& data, const char* name)
{
    ParticleSystemData* object = NewParticleData();
    if (!object)
        return nullptr;
    const char* why = nullptr;
    if (object->ReadBinary(data, why))
        return object;
    Log::Get().Printf(kLogParticle, kLogError, "particle system '%s' cannot be read: %s",
                      name && name[0] ? name : "(unnamed)", why ? why : "the data is damaged");
    FreeParticleData(object);
    return nullptr;
}

void* ParticleRsManager::Load(RsCacheHelper* context, const RsTypeDescriptor* descriptor, const RsEntryHeader& header,
                              File* preamble, File* data, RsFile* file)
{
    (void)descriptor, (void)header, (void)preamble, (void)file;
    if (!data)
        return nullptr;
    // The name serves only the log message, so a missing context, row or hook does not stop the
    // load.
    const u32 row = context ? context->GetRow() : RsCacheHelper::kNoRow;
    const RsHandle::Hooks& hooks = RsHandle::GetHooks();
    const char* name =
        row != RsCacheHelper::kNoRow && hooks.getName ? hooks.getName(RsHandle::FromRow(row).GetWord()) : nullptr;
    return LoadFrom(*data, name);
}

void ParticleRsManager::Write(RsCacheHelper* context, const RsTypeDescriptor* descriptor, const RsMungeParams* params,
                              const void* object, RsEntryHeader& header, File* tail, File* main)
{
    (void)context, (void)descriptor, (void)params, (void)header, (void)tail;
    if (!object || !main)
        return;
    // The byte order is that of the platform the data is built for, because the reader never swaps
    // when it loads it there.
    static_cast<const ParticleSystemData*>(object)->WriteBinary(*main,
                                                                IsBigEndianTarget(Rs_GetSettings().targetPlatform));
}

// The fixed size of the object itself, the same for any instance, null included.
u32 ParticleRsManager::GetInstanceSize(const RsTypeDescriptor* descriptor, const void* instance)
{
    (void)descriptor, (void)instance;
    return u32(sizeof(ParticleSystemData));
}
