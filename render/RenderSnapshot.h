#pragma once

#include "core/Array.h"
#include "core/Types.h"
#include "core/Vector.h"

struct PointLightEntry;
struct PointLightGrid;
struct ProjectedLightEntry;
class SceneDrawContext;
struct SceneFrame;
struct SceneView;
class TaskDispatcher;
struct VirtualArena;

// One drawable record of a frame, made by a render component while the frame is built and
// placed in the frame's arena. The frame calls the destructor at Clear and never frees the
// memory. Everything a snapshot points to lies in the same frame or in resources the frame keeps
// resident, so the render thread never reads the live objects.
class RenderSnapshot
{
public:
    enum Flags : u32
    {
        kLitDynamic = 0x1,
        kUnlitDynamic = 0x2,
        kLitStatic = 0x4,
        kUnlitStatic = 0x8,
        kCameraRelative = 0x10,
        kDecal = 0x80,
        kDepthDraw = 0x400,
        kBlended = 0x800,
        kScreenCopy2 = 0x1000,
        kRefraction = 0x2000,
        kTranslucent = 0x4000,
        kFading = 0x8000,
        kDepthAsColour = 0x10000,
        kUnblendedHair = 0x20000,
        kVolumeFog = 0x40000,
        kBinaryAlpha = 0x80000,
        kDepthBiasSubsets = 0x100000,
        kOpaqueList = 0x1000000,
        kBloomList = 0x2000000,
        kAssignLights = 0x8000000,
        kLightsAssigned = 0x10000000,
    };

    RenderSnapshot() = default;
    virtual ~RenderSnapshot() = default;
    // A copy in the destination frame's arena; null when the arena is full. The copy shares
    // attached blocks until CopyAttachments runs on it.
    virtual RenderSnapshot* Clone(SceneFrame& destination) const = 0;
    // Re-allocates the blocks that point into the source frame in the destination frame.
    virtual void CopyAttachments(SceneFrame& source, SceneFrame& destination)
    {
        (void)source;
        (void)destination;
    }
    // A snapshot drawn relative to the eye (kCameraRelative) takes another eye: a blended frame's,
    // whose view moved from the one it was prepared against.
    virtual void SetEye(const vec3& eye) { (void)eye; }
    // Prepares the snapshot for drawing against a view (level of detail, fades, flags) and enters
    // it into the frame's pass lists; records it makes go to the arena.
    virtual void Gather(SceneFrame& frame, const SceneView& view, TaskDispatcher* group, VirtualArena* arena) = 0;
    // Deforms the snapshot's vertices for the frame, once its deformation list is handed over on
    // the render thread; nothing for snapshots that do not deform.
    virtual void PrepareDeformation(SceneFrame& frame) { (void)frame; }
    // Colour draw in the context's current pass kind.
    virtual void Draw(SceneDrawContext& context, SceneFrame& frame) = 0;
    virtual void DrawDepth(SceneDrawContext& context, SceneFrame& frame) = 0;

    // The base fields, from another snapshot.
    void CopyFrom(const RenderSnapshot& other);

    // Fills the local-light slots of a snapshot that asks for them (kAssignLights) and is lit
    // forward (blended, translucent, fading or unblended hair): the four nearest point lights of
    // the grid whose sphere reaches the bounds, and the first projected light whose frustum does.
    // Static-only lights skip snapshots that are not static. Answers whether the snapshot has
    // local lights (its earlier answer when it did not ask). Reads the entries only.
    static bool AssignLocalLights(RenderSnapshot& snapshot, const Array<PointLightEntry>& points,
                                  u32 projectedCount, const ProjectedLightEntry* projected,
                                  const PointLightGrid& grid);

    u32 flags = 0x08000400;
    vec3 boundsMin{0.0f, 0.0f, 0.0f};
    vec3 boundsMax{0.0f, 0.0f, 0.0f};
    // Distance key (value x 16384) by which pass lists are ordered; the largest value means that
    // none has been computed.
    s64 sortKey = 0x7FFFFFFFFFFFFFFFll;
    s64 nearKey = 0x7FFFFFFFFFFFFFFFll;
    float distance = 1e9f;
    float opacity = 1.0f;
    float shaderLodFactor = 1.0f;
    u8 celShaded = 0;
    u32 dropShadowBlobs = 0;
    vec3 blobPositions[2] = {};
    const PointLightEntry* pointLights[4] = {};
    const ProjectedLightEntry* projectedLight = nullptr;
};

// The 2D layer of one frame as the Flash layer recorded it. The frame holds one reference and
// drops it when it is cleared; the render thread replays it into the overlay target.
class FlashRenderSnapshot
{
public:
    virtual void AddRef() = 0;
    virtual void Release() = 0;
    // Replays the recorded drawing into the bound target; true when something was drawn.
    virtual bool Replay(SceneDrawContext& context) = 0;

protected:
    virtual ~FlashRenderSnapshot() = default;
};
