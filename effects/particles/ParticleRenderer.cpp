/*
 * Turns the live particle systems into snapshots held in a frame's memory and draws those through
 * two shared vertex buffers, one for quads and one for ribbons. AddSnapshots has the workers test
 * the systems and adds a snapshot for each visible one whose albedo is resident; Gather then
 * copies the particle records out of the live system and enters the snapshot in the pass lists.
 * DrawPass fills the shared buffers for a whole frame, and Draw binds the shader state and issues
 * one system's draw, filling its region first if that has not happened. A snapshot reads its live
 * system only up to Gather, so the systems must survive until then. Buffers and ring positions
 * belong to one device manager and are rebuilt when it changes.
 */
#include "effects/particles/ParticleRenderer.h"

#include "core/CriticalSection.h"
#include "core/Frustum.h"
#include "core/Log.h"
#include "core/TaskDispatcher.h"
#include "effects/particles/ParticleManager.h"
#include "effects/particles/ParticleSystemData.h"
#include "render/Culling.h"
#include "render/FrameArenaPool.h"
#include "render/RenderDevice.h"
#include "render/Renderer.h"
#include "render/SceneDrawContext.h"
#include "render/SceneFrame.h"
#include "render/records/GraphicsEnums.h"
#include "render/records/IndexBuffer.h"
#include "render/records/Texture.h"
#include "render/records/VertexBuffer.h"
#include "render/records/VertexDeclaration.h"
#include "render/records/VertexFormats.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_InstanceMgr.h"

#include <cmath>
#include <cstring>
#include <new>

namespace
{
// The instance of a texture handle when its row holds one, else null (nothing is requested).
Texture* ResidentParticleTexture(RsHandle handle)
{
    // Without an instance manager or a valid handle there is no row to look at; callers get the
    // same null as for a texture that is not resident.
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (rows == nullptr || !handle.IsValid())
        return nullptr;
    // The row is found and its instance pointer read under one lock, so both come from the same
    // state of the table. The lock ends on return and the plain pointer holds no reference to the
    // texture.
    ScopedLock hold(rows->GetLock());
    const Rs_Row* row = rows->GetRow(handle.GetRow());
    return row != nullptr && row->HasRealInstance() ? reinterpret_cast<Texture*>(row->instance) : nullptr;
}

// Zero and negative channels give 0, because pow of a negative base with a fractional exponent is
// not a number. 0.5 becomes about 0.218; values above 1 are not clamped, so 2 becomes about 4.59.
float ParticleGammaToLinear(float channel)
{
    return channel > 0.0f ? std::pow(channel, 2.2f) : 0.0f;
}

// Only the three colour channels are converted; w goes through unchanged, so an alpha passed in it
// keeps its value.
vec4 ParticleLinearColour(const vec3& colour, float w)
{
    return vec4{ParticleGammaToLinear(colour.x), ParticleGammaToLinear(colour.y), ParticleGammaToLinear(colour.z), w};
}

// The comparison is exact and case-sensitive, and the name must not be null. The answer matters
// only for the default blend mode, where these techniques get a black fog colour.
bool IsBuiltInParticleTechnique(const char* name)
{
    return std::strcmp(name, "RenderParticleAdvanced") == 0 || std::strcmp(name, "RenderParticleNormalAdvanced") == 0 ||
           std::strcmp(name, "RenderRibbonAdvanced") == 0;
}


// The shader variables of the particle pass, looked up once.
struct ParticleRows
{
    s32 toCamWorld = SceneDrawContext::Row("g_vParticleToCamWorld");
    s32 systemRange = SceneDrawContext::Row("g_vParticleSystemRange");
    s32 tint = SceneDrawContext::Row("g_vParticleTintColor");
    s32 sunColour = SceneDrawContext::Row("g_vSunLightDiffuseColor");
    s32 creationTime = SceneDrawContext::Row("g_fParticleCreationTime");
    s32 invRibbonLength = SceneDrawContext::Row("g_fInvRibbonLength");
    s32 albedo = SceneDrawContext::Row("g_txParticleAlbedo");
    s32 normalAlbedo = SceneDrawContext::Row("g_txParticleNormal");
    s32 ribbonAlbedo = SceneDrawContext::Row("g_txRibbonAlbedo");
    s32 normal = SceneDrawContext::Row("g_txNormal1");
    s32 fogAmount = SceneDrawContext::Row("g_fParticleFogAmt");
    s32 proportionalVelocity = SceneDrawContext::Row("g_vProportionalVelocity");
    s32 rotation3D = SceneDrawContext::Row("g_fParticle3DRotation");
    s32 softness = SceneDrawContext::Row("g_fParticleSoftness");
    s32 soft = SceneDrawContext::Row("g_bSoftParticle");
    s32 fogColour = SceneDrawContext::Row("g_vFogColor");
    s32 edgeAlpha = SceneDrawContext::Row("g_bEdgeAlpha");
    s32 pivot = SceneDrawContext::Row("g_vPivotCenter");
    s32 animationType = SceneDrawContext::Row("g_eAnimationType");
    s32 animationLoop = SceneDrawContext::Row("g_bAnimationLoop");
    s32 animationFrames = SceneDrawContext::Row("g_ParticleAnimFrames");
    s32 timeScale = SceneDrawContext::Row("g_fParticleTimeScale");
    s32 alphaRamp = SceneDrawContext::Row("g_fAnimAlphaRampWidth");
    s32 billboard = SceneDrawContext::Row("g_eBillboardOrientation");
    s32 hasBillboard = SceneDrawContext::Row("g_bBillboardOrientation");
    s32 ribbonOrientation = SceneDrawContext::Row("g_eRibbonOrientation");
    s32 lightingNormal = SceneDrawContext::Row("g_eLightingNormal");
    s32 lightingModel = SceneDrawContext::Row("g_eLightingModel");
    s32 lighting = SceneDrawContext::Row("g_bLighting");
    s32 lightAmbient = SceneDrawContext::Row("g_bLightAmbient");
    s32 topDownColour = SceneDrawContext::Row("g_vTopDownMixLightColor");
    s32 particleSun = SceneDrawContext::Row("g_vParticleSunLightDiffuseColor");
    s32 uvType = SceneDrawContext::Row("g_eUVDisplacementType");
    s32 uvMagnitude = SceneDrawContext::Row("g_vUVDisplacementMag");
    s32 uvParams = SceneDrawContext::Row("g_vUVDisplacementParams");
    s32 uvOn = SceneDrawContext::Row("g_bUVDisplacement");
    s32 diffuse = SceneDrawContext::Row("g_vDiffuseColor");
    s32 specular = SceneDrawContext::Row("g_vSpecularColor");
    s32 strengths = SceneDrawContext::Row("g_vBufferStrengths");
    s32 userVector = SceneDrawContext::Row("g_vUserVec");
    s32 oceanHeight = SceneDrawContext::Row("g_fParticleCamScaledOceanHeight");
    s32 environment = SceneDrawContext::Row("g_txEnvironmentCubemap");
    s32 environmentColour = SceneDrawContext::Row("g_vEnvironmentMapColor");
};

const ParticleRows& Rows()
{
    // Built at the first call rather than at program start, so the names are looked up when a draw
    // first needs them. The language makes this initialisation run once even if two threads arrive
    // together.
    static const ParticleRows s_rows;
    return s_rows;
}

// What the particle pass lends each draw: the sun's colour and the top light of top-down-mix
// lighting (the sky half of the frame's hemisphere light), and the frame's environment cube map
// with its colour, which a system's own cube map takes as well.
struct ParticlePassLighting
{
    // Sun, top light and fog are kept here unconverted: ApplyParticleShaderVars applies the
    // system's own scale first and converts to linear when it binds them.
    vec3 sun{0.0f, 0.0f, 0.0f};
    vec3 topLight{0.0f, 0.0f, 0.0f};
    vec3 fog{0.0f, 0.0f, 0.0f};
    Texture* defaultEnvironment = nullptr;
    vec4 defaultEnvironmentColour{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 ownEnvironmentColour{0.0f, 0.0f, 0.0f, 0.0f};

    static ParticlePassLighting Of(const SceneFrame& frame, const SceneDrawContext& context)
    {
        // BeginDraw builds this anew for every draw, so nothing is carried from one frame or
        // context to the next.
        ParticlePassLighting pass;
        const WeatherLighting& weather = frame.weather;
        pass.sun = weather.sunColor;
        pass.topLight = weather.skyColor * weather.skyIntensity;
        pass.fog = frame.fog.FogColor;
        pass.defaultEnvironment = Renderer::LoadedTexture(context.overrides.environmentTexture);
        const vec3 colour = context.overrides.environmentColour;
        pass.defaultEnvironmentColour = vec4{colour.x, colour.y, colour.z, 0.0f};
        pass.ownEnvironmentColour = pass.defaultEnvironmentColour;
        return pass;
    }
};

// The settings' part of the shader state: textures, the technique properties' variables, fog;
// the height source is the camera. Answers whether an albedo was bound: settings that name no
// albedo take the default, but a named one must still be resident. The frame's snapshot was taken
// while it was, and its last user can release it before the render thread draws: such a system
// is not drawn rather than drawn with another texture in its place.
bool ApplyParticleShaderVars(const ParticleSettings& data, SceneDrawContext& context, const ParticlePassLighting& pass,
                             float time, const vec3& cameraPosition)
{
    const ParticleRows& rows = Rows();
    const ParticleTechniqueProperties& tp = data.TechniqueProperties;
    // Three cases follow: a resident albedo is used, a named one that is not resident ends the
    // function, and settings that name none get the white texture. The early return comes before
    // this function sets its first variable.
    Texture* albedo = ResidentParticleTexture(data.Albedo);
    if (!albedo && data.Albedo.IsValid())
        return false;
    albedo = albedo ? albedo : context.WhiteTexture();
    // The system's own normal map is kept apart from the fallback because the UV displacement
    // switch further down asks whether the system has one, not whether some normal texture is
    // bound.
    Texture* ownNormal = ResidentParticleTexture(data.Normal);
    Texture* normal = ownNormal ? ownNormal : context.DefaultNormalTexture();
    // The same texture goes to all three albedo variables, so it is bound whichever of them the
    // technique samples.
    context.SetTexture(rows.albedo, albedo);
    context.SetTexture(rows.normalAlbedo, albedo);
    context.SetTexture(rows.ribbonAlbedo, albedo);
    context.SetTexture(rows.normal, normal);
    // The sparkle texture takes the place of the frame's environment cube map. When it is absent
    // or not resident, the frame's map is bound again, so no cube map stays behind from the system
    // drawn before.
    if (Texture* sparkle = ResidentParticleTexture(data.Sparkle))
    {
        context.SetTexture(rows.environment, sparkle);
        context.SetVector(rows.environmentColour, pass.ownEnvironmentColour);
    }
    else
    {
        context.SetTexture(rows.environment, pass.defaultEnvironment);
        context.SetVector(rows.environmentColour, pass.defaultEnvironmentColour);
    }

    context.SetBool(rows.edgeAlpha, tp.EdgeAlpha);
    context.SetVector(rows.pivot, vec4{-0.5f, tp.BottomPivot ? 0.0f : -0.5f, 0.0f, 0.0f});
    context.SetFloat(rows.animationType, float(tp.AnimationType));
    context.SetBool(rows.animationLoop, tp.AnimationType == ShaderVars::ANIMATION_Looping);
    if (tp.AnimationType != ShaderVars::ANIMATION_None)
    {
        // The frames are taken as square cells side by side in one row, so their number is width
        // over height: a 1024 x 128 texture has 8 frames, and the second component is 0.125. The
        // division is in floats, so a width that is no multiple of the height gives a fractional
        // count. A texture of height 0 counts as one frame.
        const float frames = albedo && albedo->height > 0 ? float(albedo->width) / float(albedo->height) : 1.0f;
        context.SetVector(rows.animationFrames, vec4{frames, frames != 0.0f ? 1.0f / frames : 0.0f, 0.0f, 0.0f});
        context.SetFloat(rows.timeScale, tp.AnimTimeScale);
        context.SetFloat(rows.alphaRamp, tp.AnimAlphaRampWidth);
    }
    context.SetFloat(rows.billboard, float(tp.BillboardOrientation));
    context.SetBool(rows.hasBillboard, tp.BillboardOrientation != ShaderVars::BILLBOARDORIENTATION_None);
    context.SetFloat(rows.ribbonOrientation, float(tp.RibbonOrientation));
    context.SetFloat(rows.lightingNormal, float(tp.LightingNormal));
    context.SetFloat(rows.lightingModel, float(tp.LightingModel));
    // The two light colours below are set only for a lit system. For an unlit one they keep their
    // earlier values, and the lighting flag is what tells the shader so.
    const bool lit = tp.LightingModel != ShaderVars::LIGHTINGMODEL_None;
    context.SetBool(rows.lighting, lit);
    context.SetBool(rows.lightAmbient, tp.LightingModel == ShaderVars::LIGHTINGMODEL_Ambient);
    if (lit)
    {
        vec4 topDown{0.0f, 0.0f, 0.0f, 0.0f};
        vec3 particleSun = pass.sun;
        // TopDownMixLighting has two readings. For the top-down mix, y scales the top light and x
        // the sun before the conversion to linear, so a factor of 0.5 on a channel of 1 ends as
        // about 0.218, not 0.5. For the toon model, x and y are passed on as plain numbers,
        // without conversion, and the sun keeps its full colour.
        if (tp.LightingModel == ShaderVars::LIGHTINGMODEL_TopDownMix)
        {
            topDown = ParticleLinearColour(pass.topLight * tp.TopDownMixLighting.y, 0.0f);
            particleSun = pass.sun * tp.TopDownMixLighting.x;
        }
        else if (tp.LightingModel == ShaderVars::LIGHTINGMODEL_Toon)
            topDown = vec4{tp.TopDownMixLighting.x, tp.TopDownMixLighting.y, 0.0f, 0.0f};
        context.SetVector(rows.topDownColour, topDown);
        context.SetVector(rows.particleSun, ParticleLinearColour(particleSun, 0.0f));
    }
    context.SetFloat(rows.uvType, float(tp.UVDisplacementType));
    context.SetVector(rows.uvMagnitude, vec4{tp.UVDisplacementMag.x, tp.UVDisplacementMag.y, 0.0f, 0.0f});
    const vec2 tile = tp.UVDisplacementTileRate;
    const vec2 scroll = tp.UVDisplacementScrollRate;
    // The scroll distance is multiplied by the tile rate, so it is measured in the tiled
    // coordinates: tile 2, scroll 0.1 and time 5 give an offset of 1. The time is the frame's
    // simulation time stored by Gather, so the scrolling stands still whenever that does.
    context.SetVector(rows.uvParams, vec4{tile.x, tile.y, scroll.x * time * tile.x, scroll.y * time * tile.y});
    // Displacement needs the system's own normal map. With only the default normal texture bound
    // it is switched off, whatever type the settings name.
    context.SetBool(rows.uvOn, tp.UVDisplacementType != ShaderVars::UVDISPLACEMENT_None && ownNormal != nullptr);
    context.SetVector(rows.diffuse, ParticleLinearColour(tp.DiffuseColor, 0.0f));
    context.SetVector(rows.specular, vec4{tp.SpecularColor.x, tp.SpecularColor.y, tp.SpecularColor.z, 0.0f});
    context.SetVector(rows.strengths, vec4{tp.SceneImageStrength, tp.LightBloomStrength, 0.0f, 0.0f});
    context.SetVector(rows.userVector, tp.UserVec);
    // UserVec.w works as switch and scale at once. From 0.00001 upwards it scales the camera's
    // height above 10: w 0.5 with the camera at y 30 gives 10. Zero, negative and smaller values
    // give the fixed 2000000 instead.
    context.SetFloat(rows.oceanHeight,
                     tp.UserVec.w - 0.00001f >= 0.0f ? tp.UserVec.w * (cameraPosition.y - 10.0f) : 2000000.0f);

    context.SetFloat(rows.fogAmount, data.FogAmount);
    // Each of these variables is set only for the orientation that goes with it; for other
    // orientations it keeps the value of an earlier draw. The rotation is stored in degrees and
    // passed in radians, so 90 becomes about 1.5708.
    if (tp.BillboardOrientation == ShaderVars::BILLBOARDORIENTATION_ProportionalVelocity)
        context.SetVector(rows.proportionalVelocity,
                          vec4{data.ProportionalVelocity.x, data.ProportionalVelocity.y, 0.0f, 0.0f});
    else if (tp.BillboardOrientation == ShaderVars::BILLBOARDORIENTATION_FreeRotate)
        context.SetFloat(rows.rotation3D, data.ThreeDRotation * 0.017453292f);
    // Opaque wins over SoftParticle: a system with both set is drawn hard-edged. The softness
    // scale is set only when the soft path is on.
    if (tp.Opaque || !tp.SoftParticle)
        context.SetBool(rows.soft, false);
    else
    {
        context.SetFloat(rows.softness, data.SoftParticleScale);
        context.SetBool(rows.soft, true);
    }
    // Additive and subtractive systems get a black fog colour, since blending towards a coloured
    // fog would add that colour to the scene behind, or take it away, once per overlapping
    // particle. With the default blend mode the technique's name decides.
    const bool noFog = tp.BlendMode == kBLEND_Additive || tp.BlendMode == kBLEND_Subtractive ||
                       (tp.BlendMode == kBLEND_Default && IsBuiltInParticleTechnique(data.TechniqueName()));
    context.SetVector(rows.fogColour, noFog ? vec4{0.0f, 0.0f, 0.0f, 0.0f} : ParticleLinearColour(pass.fog, 0.0f));
    return true;
}
} // namespace

// The shared buffers of the renderer and the device calls of one draw context.
class ParticleRenderer::DeviceTarget final : public ParticleDrawTarget
{
public:
    // Holds references only, so the target must not outlive the renderer, the context or the
    // frame. DrawPass and Draw each make one on the stack for the length of the call.
    DeviceTarget(ParticleRenderer& renderer, SceneDrawContext& context, const SceneFrame& frame)
        : m_renderer(renderer), m_context(context), m_frame(frame)
    {
    }

    // Range and count are in vertices or records, not bytes. Discard gives the whole buffer fresh
    // storage while queued draws still read the old one; without it the caller promises to write
    // only where no queued draw reads. The result is null when the device buffer does not exist,
    // and the caller has to cope with that.
    void* Lock(Buffer buffer, u32 first, u32 count, bool discard) override
    {
        const VertexBufferDesc* desc = Desc(buffer);
        return desc ? RenderDevice::Get().LockVertices(
                          *desc, discard ? VertexBuffer::kLockDiscard : VertexBuffer::kLockNoOverwrite, first, count)
                    : nullptr;
    }
    void Unlock(Buffer buffer) override
    {
        if (const VertexBufferDesc* desc = Desc(buffer))
            RenderDevice::Get().UnlockVertices(*desc);
    }
    // Binds everything that differs between systems and then applies the technique. False means
    // this system must not be drawn, either because its named albedo is no longer resident or
    // because the technique could not be applied. The time and camera used here are those given to
    // SetSnapshotState.
    bool BeginDraw(const ParticleSnapshot& snapshot) override
    {
        const ParticleRows& rows = Rows();
        // The offset from the eye to the emitter, as left by Gather or SetEye. Keeping positions
        // relative to the camera saves float precision far from the world's origin.
        m_context.SetVector(rows.toCamWorld,
                            vec4{snapshot.viewOffset.x, snapshot.viewOffset.y, snapshot.viewOffset.z, 0.0f});
        m_context.SetVector(rows.systemRange, vec4{1.0f, 1.0f, 1.0f, 1.0f});
        m_context.SetVector(rows.tint, ParticleLinearColour(vec3{snapshot.tint.x, snapshot.tint.y, snapshot.tint.z},
                                                            snapshot.tint.w));
        if (!ApplyParticleShaderVars(snapshot.settings, m_context, ParticlePassLighting::Of(m_frame, m_context), m_time,
                                     m_camera))
            return false;
        // The plain sun colour is set for lit and unlit systems alike; the scaled version that the
        // top-down mix uses goes into a variable of its own.
        m_context.SetVector(rows.sunColour, ParticleLinearColour(m_frame.weather.sunColor, 0.0f));
        m_context.SetFloat(rows.creationTime, snapshot.creationTime);
        if (snapshot.isRibbon)
        {
            const float length = snapshot.ribbonLength.x;
            m_context.SetFloat(rows.invRibbonLength, length < 0.00001f ? 0.00001f : 1.0f / length);
        }
        return m_context.ApplyTechnique(snapshot.settings.TechniqueName(), OwnBlendMode(snapshot.settings));
    }
    // Draws nothing when the record buffer or the declaration is missing. The range counts
    // particles, since the quad's corners come from a separate stream.
    void DrawQuadInstances(u32 first, u32 count) override
    {
        const VertexBufferDesc* records = m_renderer.m_quads;
        if (records && m_renderer.m_instanced)
            m_context.DrawQuadInstances(m_renderer.m_instanced, *records, first, count);
    }
    void DrawRibbonStrip(u32 firstVertex, u32 triangles) override
    {
        const VertexBufferDesc* vertices = m_renderer.m_ribbons;
        if (vertices && m_renderer.m_ribbonDeclaration)
            m_context.DrawTriangleStrip(*vertices, m_renderer.m_ribbonDeclaration, firstVertex, triangles);
    }

    // Draw calls this before it draws the snapshot, because BeginDraw hands both values on to the
    // shader variables. Until then they are zero.
    void SetSnapshotState(float time, const vec3& camera)
    {
        m_time = time;
        m_camera = camera;
    }

private:
    // The system's blend mode where the device layer draws particles with it: in the colour
    // passes only; -1 keeps the technique's blend states.
    s32 OwnBlendMode(const ParticleSettings& settings) const
    {
        // The pass kind is tested as a set of bits; the mask holds bits 0 to 5 and bit 11.
        // Negative kinds are refused before the cast, because -1 as an unsigned number has all its
        // bits set and would match the mask.
        constexpr u32 kColourPasses = 0x83F;
        const s32 pass = m_context.passKind;
        if (pass < 0 || (u32(pass) & kColourPasses) == 0 || !RenderDevice::Get().AppliesParticleBlendModes())
            return -1;
        return s32(settings.TechniqueProperties.BlendMode);
    }

    // A description whose device buffer was never made, or is gone, counts as no buffer. Lock then
    // returns null and Unlock does nothing, so the pair stays balanced.
    const VertexBufferDesc* Desc(Buffer buffer) const
    {
        const VertexBufferDesc* desc = buffer == kQuads ? m_renderer.m_quads : m_renderer.m_ribbons;
        return desc && desc->HasDeviceBuffer() ? desc : nullptr;
    }

    ParticleRenderer& m_renderer;
    SceneDrawContext& m_context;
    const SceneFrame& m_frame;
    float m_time = 0.0f;
    vec3 m_camera{0.0f, 0.0f, 0.0f};
};

// Keeps plain pointers to the live system and its settings and copies nothing yet. The flags set
// here last until Gather replaces them with the ones worked out for the snapshot.
ParticleSceneSnapshot::ParticleSceneSnapshot(ParticleSystemInstance* source, const ParticleSystemData* data)
    : instance(source), settings(data)
{
    flags = 0x10;
}

// The snapshot is constructed inside the frame's memory, so it must not be deleted and must not be
// used once the frame's memory is reused. Null means the frame has no room left.
ParticleSceneSnapshot* ParticleSceneSnapshot::Create(SceneFrame& frame, ParticleSystemInstance* source,
                                                     const ParticleSystemData* data)
{
    void* block = frame.Alloc(u32(sizeof(ParticleSceneSnapshot)));
    return block ? new (block) ParticleSceneSnapshot(source, data) : nullptr;
}

// Makes a copy that stands on its own in another frame. It gets no live system, so a Gather on it
// returns at once, and the particle records are duplicated because the source frame's memory may
// be reused earlier.
RenderSnapshot* ParticleSceneSnapshot::Clone(SceneFrame& destination) const
{
    ParticleSceneSnapshot* copy = ParticleSceneSnapshot::Create(destination, nullptr);
    if (!copy)
        return nullptr;
    copy->CopyFrom(*this);
    copy->particles = particles;
    copy->time = time;
    copy->cameraPosition = cameraPosition;
    // The assignment above copied pointers into the other frame's memory and the mark of a filled
    // buffer region. Both are cleared, so the clone never reads foreign memory and gets a region
    // of its own when it is drawn.
    copy->particles.filled = false;
    copy->particles.particles48 = nullptr;
    copy->particles.particles64 = nullptr;
    const void* records = particles.isRibbon ? static_cast<const void*>(particles.particles64)
                                             : static_cast<const void*>(particles.particles48);
    if (records && particles.count != 0)
    {
        // Records are stored in groups of four, so the count is rounded up: 5 particles take 8
        // records, which is 384 bytes for quads and 512 for ribbons. The source block must be
        // padded the same way, because the copy reads the padding too.
        const u32 bytes = ((u32(particles.count) + 3u) & ~3u) * (particles.isRibbon ? 64u : 48u);
        void* block = destination.Alloc(bytes);
        if (!block)
            copy->particles.count = 0; // no room in the other frame: not drawn there
        else
        {
            std::memcpy(block, records, bytes);
            if (particles.isRibbon)
                copy->particles.particles64 = static_cast<RibbonParticle*>(block);
            else
                copy->particles.particles48 = static_cast<Particle*>(block);
        }
    }
    return copy;
}

// Re-aims a prepared snapshot at another eye without touching the live system: an emitter at x 10
// seen from x 4 gets the offset 6. The sort key, distance and opacity stay as Gather left them.
void ParticleSceneSnapshot::SetEye(const vec3& eye)
{
    particles.viewOffset = particles.emitterPosition - eye;
    cameraPosition = eye;
}

void ParticleSceneSnapshot::Gather(SceneFrame& frame, const SceneView& view, TaskDispatcher* group, VirtualArena* arena)
{
    (void)group;
    (void)arena;
    if (!instance)
        return; // prepared already (or a clone)
    // The pointer is cleared before any of the early returns, so a second call cannot enter the
    // snapshot in the pass lists twice, and nothing reaches the live system through it later.
    ParticleSystemInstance& source = *instance;
    instance = nullptr;
    cameraPosition = view.eye;
    time = frame.simulationTime;
    // The size is asked for first so that the frame hands out one block for all records; zero
    // means there is nothing to draw. Leaving here, or on a full arena, keeps the snapshot out of
    // every pass list.
    const u32 bytes = ParticleSnapshotBytes(source);
    if (bytes == 0)
        return;
    void* records = frame.Alloc(bytes);
    if (!records)
        return; // the arena is full: not drawn this frame
    (void)CopyParticleSnapshot(particles, source, settings ? *settings : *source.data, cameraPosition, records);
    // These fields repeat values from the copied data for code that handles snapshots of any kind.
    // They have to be filled before the snapshot joins a list, and the choice of list just below
    // already reads the flags.
    flags = particles.flags;
    boundsMin = particles.bounds.min;
    boundsMax = particles.bounds.max;
    sortKey = particles.sortKey;
    distance = particles.sortDepth;
    opacity = particles.fade;
    const ParticleTechniqueProperties& tp = particles.settings.TechniqueProperties;
    // Opaque and sky systems are drawn with the sky; the others join the transparent list, which
    // the renderer splits by their pass bits when it builds its pass lists.
    if (tp.hasSceneImage)
        frame.passes[(flags & kParticleSkyPass) ? SceneFrame::kSky : SceneFrame::kTransparent].Add(this);
    // Independent of the list chosen above: a system with both a scene image and light bloom is
    // entered twice and drawn in both passes, and one with neither is entered in none.
    if (tp.hasLightBloom)
        frame.passes[SceneFrame::kBloom].Add(this);
}

void ParticleSceneSnapshot::Draw(SceneDrawContext& context, SceneFrame& frame)
{
    ParticleRenderer::Get().Draw(*this, context, frame);
}

// Empty on purpose of the interface: particles add nothing when depth is drawn.
void ParticleSceneSnapshot::DrawDepth(SceneDrawContext& context, SceneFrame& frame)
{
    (void)context;
    (void)frame;
}

namespace
{
// Frames copy a system's data once per resource (SceneFrame::GetParticleData).
void RegisterParticleFrameData()
{
    SceneFrame::ParticleDataType type;
    type.size = u32(sizeof(ParticleSystemData));
    // The copy is constructed in raw memory supplied by the caller, which must have room for the
    // size given above. The destroy function therefore runs the destructor only and frees nothing.
    type.copy = [](void* to, const void* from) { new (to) ParticleSystemData(*static_cast<const ParticleSystemData*>(from)); };
    type.destroy = [](void* copy) { static_cast<ParticleSystemData*>(copy)->~ParticleSystemData(); };
    // The order is fixed: albedo, normal, sparkle. A texture that is not set still fills its place
    // with its handle word.
    type.textures = [](const void* data, u32 handles[3])
    {
        const auto& settings = *static_cast<const ParticleSystemData*>(data);
        handles[0] = settings.Albedo.GetWord();
        handles[1] = settings.Normal.GetWord();
        handles[2] = settings.Sparkle.GetWord();
    };
    SceneFrame::SetParticleDataType(type);
}
} // namespace

ParticleRenderer& ParticleRenderer::Get()
{
    static ParticleRenderer s_renderer;
    // The comma expression runs the registration once, as part of initialising the static. Whoever
    // obtains the renderer through this function therefore finds the data type already registered.
    static const bool s_registered = (RegisterParticleFrameData(), true);
    (void)s_registered;
    return s_renderer;
}

namespace
{
bool ParticleBoxVisible(const Box3& box, const void* context)
{
    // The tests run from the frustum to the more specific volumes and stop at the first that
    // fails. An empty list of visibility boxes means no restriction, not that nothing is visible.
    // An occluder hides the system only if it contains the box completely; a box that sticks out,
    // or is covered only by two occluders together, stays visible.
    const SceneFrame& frame = *static_cast<const SceneFrame*>(context);
    if (!Frustum::TestBox3(box, frame.cullView.worldPlanes.planes))
        return false;
    if (frame.visibilityBoxes.Count() != 0 &&
        !Culling::OverlapBoxes(box, frame.visibilityBoxes.Data(), frame.visibilityBoxes.Count()))
        return false;
    for (const OccluderVolume& exclusion : frame.occluders[0])
        if (OccluderVolume::ContainsBox3(box, exclusion).All())
            return false;
    return true;
}

// The context here is a Frustum, unlike the other two callbacks, which take the SceneFrame, and
// true means outside. Pairing a callback with the wrong context would misread memory, since the
// pointer is untyped.
bool ParticleBoxOutsideView(const Box3& box, const void* context)
{
    return !Frustum::TestBox3(box, static_cast<const Frustum*>(context)->planes);
}

// The fraction of the frame's view the bounds' sphere covers.
float ParticleProjectedSize(const Box3& box, const vec3& camera, const void* context)
{
    const SceneFrame& frame = *static_cast<const SceneFrame*>(context);
    const vec3 centre = (box.min + box.max) * 0.5f;
    // Half the diagonal, so the sphere encloses the whole box: a box of 4 x 4 x 2 has a diagonal
    // of 6 and a radius of 3.
    const float radius = (box.max - box.min).Length() * 0.5f;
    return SceneFrame::ProjectedSize(radius, (centre - camera).Length(), frame.cullView.projectionScale);
}
} // namespace

// The render requests of up to 16 systems for one frame: the visibility tests run on a worker;
// the results are taken on the main thread in task order, so a frame's lists never depend on
// which worker ran what.
struct ParticleRequestRenderTask
{
    static constexpr u32 kBatch = ParticleRenderer::kRequestBatch;

    // Frame, view and the slice of systems are kept as pointers, so all three must stay unchanged
    // until the task has finished. The inner task points back at this object, which must therefore
    // not be moved after construction.
    ParticleRequestRenderTask(const SceneFrame& frame_, const ParticleView& view_, ParticleSystemInstance* const* first_,
                              u32 count_)
        : frame(&frame_), view(&view_), first(first_), count(count_), task(this, &ParticleRequestRenderTask::Run)
    {
    }

    void Run(TaskInstance<ParticleRequestRenderTask>* instance)
    {
        (void)instance;
        // The systems are scattered over the heap and each test waits for its instance's lines:
        // the ones four systems ahead are fetched meanwhile (the world flag, the state the test
        // writes, the bounds it tests).
        constexpr u32 kAhead = 4;
        // Fetches the first four; the main loop then stays four ahead. In a full batch of 16 the
        // step for system 0 fetches system 4, and the step for system 11 fetches the last one.
        for (u32 i = 0; i < count && i < kAhead; ++i)
            Prefetch(*first[i]);
        for (u32 i = 0; i < count; ++i)
        {
            if (i + kAhead < count)
                Prefetch(*first[i + kAhead]);
            // Results go into this task's own array, and the slices of different tasks do not
            // overlap, so no lock is needed. The position within the slice is stored as a byte,
            // which limits a batch to 256 systems.
            if (ParticleRenderer::TestForFrame(*first[i], *frame, *view))
                visible[visibleCount++] = u8(i);
        }
    }

    static void Prefetch(const ParticleSystemInstance& system)
    {
        __builtin_prefetch(&system.worldIndex);
        // The second argument asks for the line in a state ready for writing, as the visibility
        // test changes this field; the others are only read.
        __builtin_prefetch(&system.state, 1);
        __builtin_prefetch(&system.bounds);
        __builtin_prefetch(&system.publishedBounds);
    }

    const SceneFrame* frame;
    const ParticleView* view;
    ParticleSystemInstance* const* first;
    u32 count;
    u32 visibleCount = 0;
    u8 visible[kBatch] = {}; // slice positions of the systems that passed, in order
    TaskInstance<ParticleRequestRenderTask> task;
};

// The eye comes from the render view, while the callbacks test against the frame's cull view. The
// result points at the frame and must not be used after it.
ParticleView ParticleRenderer::FrameView(const SceneFrame& frame)
{
    ParticleView view;
    view.cameraPosition = frame.renderView.eye;
    view.context = &frame;
    view.boxVisible = &ParticleBoxVisible;
    view.projectedSize = &ParticleProjectedSize;
    return view;
}

bool ParticleRenderer::TestForFrame(ParticleSystemInstance& system, const SceneFrame& frame, const ParticleView& view)
{
    // The world's layer is checked first, so a system in a hidden world costs no visibility test
    // and its state is left alone. An index beyond the table counts as hidden instead of reading
    // past its end.
    const u32 world = system.worldIndex;
    if (world >= sizeof(frame.options.renderLayers) || !frame.options.renderLayers[world])
        return false;
    return PrepareParticleDraw(system, view);
}

// The context points at the renderer's own copy of the planes, which AddSnapshots replaces each
// frame, so the test uses the view of the last frame submitted. Before the first one there is no
// view and the callback is null.
void ParticleRenderer::SetViewTest(ParticleEnvironment& environment) const
{
    environment.boxOutsideView = m_hasView ? &ParticleBoxOutsideView : nullptr;
    environment.viewContext = m_hasView ? &m_view : nullptr;
}

void ParticleRenderer::NoteMissingAlbedo(const ParticleSystemInstance& system, const ParticleSystemData& data)
{
    for (const ParticleSystemData* noted : m_withoutAlbedo)
        if (noted == &data)
            return;
    m_withoutAlbedo.Add(&data);
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    // A system made from data of its own has no resource row, and so no name to look up.
    const char* name = rows && system.system.IsValid() ? rows->GetResourceName(system.system.GetRow()) : nullptr;
    Log::Get().Printf(kLogParticle, kLogWarning, "particle system '%s' has no Albedo texture and is not drawn",
                      name && name[0] ? name : "(unnamed)");
}

void ParticleRenderer::AddSnapshots(SceneFrame& frame)
{
    // Camera and view are stored ahead of every early return, so SetViewTest has the current
    // planes even in a frame without particles.
    m_camera = frame.renderView.eye;
    m_view = frame.cullView.worldPlanes;
    m_hasView = true;
    m_lastRequestBatches.Resize(0);
    ParticleManager* manager = ParticleManager::Get();
    if (!manager)
        return;
    manager->WaitForUpdates(); // the systems set aside by the frame's pass may still be stepping
    const Array<ParticleSystemInstance*>& systems = manager->GetSystems();
    // Rounded up, so the last task takes the remainder: 35 systems in batches of 16 give tasks of
    // 16, 16 and 3.
    const u32 batches = (systems.Count() + kRequestBatch - 1) / kRequestBatch;
    if (batches == 0)
        return;
    // In the frame's memory; a frame that cannot hold them requests nothing.
    auto* tasks = static_cast<ParticleRequestRenderTask*>(frame.Alloc(u32(sizeof(ParticleRequestRenderTask) * batches)));
    if (!tasks)
        return;
    const ParticleView view = FrameView(frame);

    ThreadPool* pool = manager->GetPool();
    TaskDispatcher dispatcher(manager->GetGroup(), 0, 4, pool, nullptr);
    for (u32 b = 0; b < batches; ++b)
    {
        const u32 start = b * kRequestBatch;
        const u32 count = systems.Count() - start < kRequestBatch ? systems.Count() - start : kRequestBatch;
        // Constructed in its final place, because the task keeps a pointer to itself. The slice
        // points straight into the manager's array, so no system may be added or removed before
        // the flush.
        ParticleRequestRenderTask* task =
            new (&tasks[b]) ParticleRequestRenderTask(frame, view, systems.Data() + start, count);
        m_lastRequestBatches.Add(count);
        if (!pool)
        {
            task->Run(&task->task); // no workers: the requests run here
            continue;
        }
        ThreadTask::Prepare(&task->task, &dispatcher);
        (void)dispatcher.Submit(&task->task);
    }
    // Must complete before the loop below reads any result. The tasks also point at the local view
    // and dispatcher, which end with this function.
    if (pool)
        dispatcher.Flush(true);

    // Once the frame is full no more snapshots are made, but the outer loop runs on, because each
    // task still has to be destroyed.
    bool full = false;
    for (u32 b = 0; b < batches; ++b)
    {
        ParticleRequestRenderTask& task = tasks[b];
        for (u32 i = 0; i < task.visibleCount && !full; ++i)
        {
            ParticleSystemInstance* system = task.first[task.visible[i]];
            // The frame's copy of the data the manager resolved, one per resource and frame; a
            // system made from data of its own with no resource behind it reads that data.
            const auto* data = system->system.IsValid() ? static_cast<const ParticleSystemData*>(frame.GetParticleDataFrom(
                                                              system->system.GetWord(), system->data))
                                                        : system->data;
            if (!data)
                continue;
            // A system without an albedo is never drawn; one waits for its albedo to be resident.
            if (!data->Albedo.IsValid())
            {
                NoteMissingAlbedo(*system, *data);
                continue;
            }
            // Only the albedo holds a system back. While it is missing, the absent normal and
            // sparkle textures are requested along with it, and the system is tried again next
            // frame. With the albedo resident it is drawn at once, and the default normal or the
            // frame's cube map stands in for the others.
            if (!ResidentParticleTexture(data->Albedo))
            {
                for (RsHandle texture : {RsHandle(data->Albedo), RsHandle(data->Normal), RsHandle(data->Sparkle)})
                    if (!ResidentParticleTexture(texture))
                        RequestParticleTexture(texture);
                continue;
            }
            // The snapshot still points at the live system here; the records are copied only in
            // Gather.
            ParticleSceneSnapshot* snapshot = ParticleSceneSnapshot::Create(frame, system, data);
            if (!snapshot)
                full = true; // the arena is full
            else
                frame.owning[SceneFrame::kParticles].Add(snapshot);
        }
        // The frame owns the memory but does not know the type, so the destructor is called by
        // hand.
        task.~ParticleRequestRenderTask();
    }
}

bool ParticleRenderer::EnsureBuffers()
{
    // Each object is made only while its pointer is null, so later calls cost a few comparisons,
    // and a creation that failed is tried again at the next call. False tells the caller to draw
    // nothing.
    RenderDevice& device = RenderDevice::Get();
    const void* manager = device.ManagerIdentity();
    if (!manager)
        return false;
    if (manager != m_manager)
    {
        // Another manager: the buffers of the last one went with it.
        m_quads = m_ribbons = nullptr;
        // The old pointers are dropped without destroying anything. The ring positions start again
        // with them, since they describe places in buffers that no longer exist.
        m_instanced = m_ribbonDeclaration = nullptr;
        m_rings = ParticleRings{};
        m_manager = manager;
    }
    // Write-only dynamic buffers in the default pool, without initial data.
    auto makeDynamic = [&device](VertexBufferDesc*& slot, u32 vertexType, u32 count)
    {
        if (slot)
            return;
        VertexBufferDescription description;
        description.vertexType = vertexType;
        description.count = count;
        description.kind = VertexBuffer::kDynamic;
        slot = device.CreateVertexBuffer(MemoryTag::Particle, description);
    };
    makeDynamic(m_quads, kVERTTYPE_Particle, ParticleFrame::kQuadCapacity);
    makeDynamic(m_ribbons, kVERTTYPE_Ribbon, ParticleFrame::kRibbonCapacity);
    if (!m_instanced)
    {
        // The corners of the quad step per vertex and the particle records per instance, so a
        // particle is stored once instead of once for each of its four corners.
        const VertexLayout* corners = VertexFormats::Get(kVERTTYPE_Position2D);
        const VertexDeclaration::InstanceStream records{VertexFormats::Get(kVERTTYPE_Particle), 1};
        m_instanced = device.GetVertexDeclaration(&corners, 1, &records);
    }
    if (!m_ribbonDeclaration)
        m_ribbonDeclaration = device.GetStandardVertexDeclaration(kVERTTYPE_Ribbon);
    return m_quads && m_ribbons && m_instanced && m_ribbonDeclaration;
}

void ParticleRenderer::DrawPass(SceneFrame& frame, SceneDrawContext& context)
{
    // The cast below relies on this list holding particle snapshots only. Gather must have run
    // before, as it supplies the counts and records.
    const Array<RenderSnapshot*>& owned = frame.owning[SceneFrame::kParticles];
    if (owned.IsEmpty() || !EnsureBuffers())
        return;
    m_pass.Resize(0);
    // Totals are kept apart because quads and ribbons live in different buffers. Each system
    // counts in whole groups of four, matching how its records are stored: quad systems of 5 and 9
    // particles add 8 and 12, together 20.
    u32 quadTotal = 0, ribbonTotal = 0;
    for (RenderSnapshot* entry : owned)
    {
        ParticleSnapshot& particles = static_cast<ParticleSceneSnapshot*>(entry)->particles;
        if (particles.count == 0)
            continue;
        (particles.isRibbon ? ribbonTotal : quadTotal) += (u32(particles.count) + 3u) & ~3u;
        m_pass.Add(&particles);
    }
    DeviceTarget target(*this, context, frame);
    // Filling everything together lets the totals be known before the first write. Each later Draw
    // then finds its region filled.
    FillParticleRegions(m_pass.Data(), m_pass.Count(), quadTotal, ribbonTotal, m_rings, target,
                        frame.renderView.matrices[SceneView::kCamWorldToProject]);
}

void ParticleRenderer::Draw(ParticleSceneSnapshot& snapshot, SceneDrawContext& context, const SceneFrame& frame)
{
    ParticleSnapshot& particles = snapshot.particles;
    if (particles.count == 0 || (!particles.particles48 && !particles.particles64) || !EnsureBuffers())
        return;
    DeviceTarget target(*this, context, frame);
    // Covers snapshots that did not go through DrawPass, such as a clone, whose mark is cleared.
    // The region must be filled before the draw below refers to it.
    if (!particles.filled)
        FillParticleRegion(particles, m_rings, target, frame.renderView.matrices[SceneView::kCamWorldToProject]);
    target.SetSnapshotState(snapshot.time, snapshot.cameraPosition);
    DrawParticleSnapshot(particles, target);
}

void ParticleRenderer::ReleaseDeviceBuffers()
{
    RenderDevice& device = RenderDevice::Get();
    // The buffers are destroyed only if the device still has the manager that made them; under
    // another manager they are gone already and the pointers must not be used.
    if (m_manager && device.ManagerIdentity() == m_manager)
    {
        device.DestroyVertexBuffer(m_quads);
        device.DestroyVertexBuffer(m_ribbons);
    }
    // With every pointer and the manager identity cleared, the next EnsureBuffers starts from
    // nothing. The renderer can therefore be used again after this call.
    m_quads = m_ribbons = nullptr;
    m_instanced = m_ribbonDeclaration = nullptr;
    m_manager = nullptr;
    m_rings = ParticleRings{};
    m_pass.Free();
}
