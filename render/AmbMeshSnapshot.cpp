/*
 * Turns one cell of the ambient window into instanced draws for the colour and depth passes. The
 * constructor copies the cell's box, size and range flags, while the cell itself stays referenced
 * by pointer, so DrawCell reads its kind flags and data handle at draw time. Draw and DrawDepth
 * both end in DrawCell, which resolves the cell's data through the AmbientWindow hooks, walks the
 * kinds and their sub-meshes and draws those whose mesh is loaded. Missing meshes are requested
 * and left out of that draw.
 */
#include "render/AmbMeshSnapshot.h"

#include "render/AmbientMeshResources.h"
#include "render/RenderSettings.h"
#include "render/SceneDrawContext.h"
#include "render/SceneFrame.h"
#include "render/records/Mesh.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_InstanceMgr.h"

#include <algorithm>
#include <cfloat>

namespace
{
constexpr u32 kNoLocalLights = 0x8000000u;
// Index into the frame's switch bytes; a non-zero byte there lifts the draw distance of the kinds
// drawn.
constexpr u32 kUnlimitedAmbientRange = 48;
constexpr u32 kAmbientRangeCoversCell = 66;

constexpr u32 kMaxAmbientMaterials = 16;

// The loaded mesh of a handle; otherwise null, with the mesh asked for at priority 100.
Mesh* LoadedAmbientMesh(u32 handle)
{
    if (Mesh* mesh = AmbientMeshResources::LoadedMesh(handle))
        return mesh;
    if (Rs_InstanceMgr* rows = Rs_InstanceMgr::Get(); rows && RsHandleWord::IsValid(handle))
        (void)rows->Request(RsHandleWord::ToRow(handle), &Rs_BuiltinType(RsBuiltinType::Mesh), 100, false, false,
                            false);
    return nullptr;
}

struct AmbientRows
{
    s32 origin, scale, fade, meshPush, shadowOverlay, params, wind, terrainInfluence;
};

const AmbientRows& Rows()
{
    // Looked up by name once, on the first call, and kept for the life of the program.
    static const AmbientRows rows{SceneDrawContext::Row("g_vInstanceOrigin"), SceneDrawContext::Row("g_vInstanceScale"),
                                  SceneDrawContext::Row("g_bFade"),           SceneDrawContext::Row("g_bMeshPush"),
                                  SceneDrawContext::Row("g_bShadowOverlay"),  SceneDrawContext::Row("g_vInstanceParams"),
                                  SceneDrawContext::Row("g_bWindMotion"),     SceneDrawContext::Row("g_vTerrainInfluence")};
    return rows;
}
} // namespace

AmbMeshSnapshot::AmbMeshSnapshot(const AmbientWindow::Cell& source, float cellDistance)
    : fullyInRange(source.fullyInRange ? 1 : 0), playerInside(source.playerInside ? 1 : 0), cell(&source)
{
    flags &= ~kNoLocalLights;
    distance = cellDistance;
    // Distance as fixed point with 14 fractional bits, so keys compare as integers: 2.5 becomes
    // 40960.
    sortKey = nearKey = s64(cellDistance * 16384.0f);
    boundsMin = source.box.min;
    boundsMax = source.box.max;
    // The cell's minimum corner in x and z, with zero height; DrawCell adds the camera offset to
    // it.
    origin = vec3(source.box.min.x, 0.0f, source.box.min.z);
    size = source.resolved ? source.size : vec3(0.0f, 0.0f, 0.0f);
}

RenderSnapshot* AmbMeshSnapshot::Clone(SceneFrame& destination) const
{
    AmbMeshSnapshot* copy = destination.AllocRecord<AmbMeshSnapshot>();
    if (!copy)
        return nullptr;
    copy->CopyFrom(*this);
    // Fields of this class are copied one by one, so a field added to it needs a line here too.
    copy->fullyInRange = fullyInRange;
    copy->playerInside = playerInside;
    copy->origin = origin;
    copy->size = size;
    copy->scaleMin = scaleMin;
    copy->scaleMax = scaleMax;
    copy->cell = cell;
    copy->reserved = reserved;
    return copy;
}

void AmbMeshSnapshot::Gather(SceneFrame& frame, const SceneView& view, TaskDispatcher* group, VirtualArena* arena)
{
    (void)frame, (void)view, (void)group, (void)arena;
}

void AmbMeshSnapshot::Draw(SceneDrawContext& context, SceneFrame& frame)
{
    (void)DrawCell(context, frame, false);
}

void AmbMeshSnapshot::DrawDepth(SceneDrawContext& context, SceneFrame& frame)
{
    if (fullyInRange)
        (void)DrawCell(context, frame, true);
}

bool AmbMeshSnapshot::DrawCell(SceneDrawContext& context, SceneFrame& frame, bool depth)
{
    const AmbientDataHooks& hooks = AmbientWindow::DataHooks();
    // Data is resolved again for each draw, and the entry pointer is used only when that succeeds,
    // so a cell whose data is gone draws nothing.
    const void* data = cell && hooks.resolve ? hooks.resolve(cell->dataHandle) : nullptr;
    const void* entry = data ? cell->cellData : nullptr;
    const VertexBufferDesc* instances = entry && hooks.instances ? hooks.instances(data, entry) : nullptr;
    if (!instances || !hooks.kind)
        return false;
    const AmbientRows& rows = Rows();
    const vec3 placed = origin + context.camWorldOffset;
    context.SetVector(rows.origin, vec4{placed.x, placed.y, placed.z, 0.0f});
    context.SetVector(rows.scale, vec4{size.x, size.y, size.z, 0.0f});
    // The lowest of the three density scales wins: 1.0, 0.5 and 0.8 give 0.5.
    const float density = std::min({frame.options.scaleSet1[3], frame.options.scaleSet2[3],
                                    frame.perf.AmbMeshDensityScale});
    const vec3 extent = cell->box.max - cell->box.min;
    const float coverCell = 1.5f * std::max({extent.x, extent.y, extent.z});
    const s32 passKind = context.passKind;
    bool result = false;
    u32 first = 0;
    for (u32 k = 0; k < cell->kindFlags.Count(); ++k)
    {
        const AmbientKindInfo kind = hooks.kind(data, entry, k);
        const u8 kindFlags = cell->kindFlags[k];
        u32 runStart = first;
        // Counts past this kind's instances before the enabled test, because all kinds share one
        // buffer: with sub-meshes of 5 and 3 instances the next kind starts at 8 even if this one
        // is disabled.
        for (u32 s = 0; s < kind.subMeshCount && s < AmbientKindInfo::kMaxSubMeshes; ++s)
            first += kind.subMeshes[s].instances;
        if (!kind.enabled)
            continue;
        float drawDistance = kind.drawDistance;
        float fadeRange = kind.fadeRange;
        if (frame.switches.bytes[kUnlimitedAmbientRange])
        {
            // The shader row below still caps the distance at kMaxInstanceRange, so FLT_MAX ends
            // up as 176.
            drawDistance = FLT_MAX;
            fadeRange = 10.0f;
        }
        if (frame.switches.bytes[kAmbientRangeCoversCell])
            drawDistance = std::max(drawDistance, coverCell);
        // Keeps 0 <= scaleMin <= scaleMax whatever the data says: -0.5 and -0.2 both become 0.
        scaleMin = std::max(kind.scaleMin, 0.0f);
        scaleMax = std::max(scaleMin, kind.scaleMax);
        const bool fading = (kindFlags & AmbientWindow::kFading) != 0;
        context.SetBool(rows.fade, fading);
        context.SetBool(rows.meshPush, playerInside && !fading);
        context.SetBool(rows.shadowOverlay, !fading);
        context.SetVector(rows.params, vec4{std::min(drawDistance, kMaxInstanceRange), 1.0f / fadeRange, scaleMin,
                                            scaleMax});
        // Fading kinds belong to passes with the bit of value 8 set, the others to passes with bit
        // value 1.
        const bool passWants = (passKind & (fading ? 8 : 1)) != 0;
        for (u32 s = 0; s < kind.subMeshCount && s < AmbientKindInfo::kMaxSubMeshes; ++s)
        {
            const AmbientSubMesh& sub = kind.subMeshes[s];
            const u32 n = sub.instances;
            const u32 start = runStart;
            // Advanced before any skip, so the following sub-mesh keeps its own instances.
            runStart += n;
            if (n == 0 || !(kindFlags & AmbientWindow::kInRange))
                continue;
            if (depth && fading)
            {
                result = true; // the colour pass draws it
                continue;
            }
            if (!passWants)
                continue;
            Mesh* mesh = LoadedAmbientMesh(sub.mesh);
            if (!mesh)
                continue;
            context.SetBool(rows.wind, (kindFlags & AmbientWindow::kNear) && sub.wind);
            context.SetVector(rows.terrainInfluence,
                              vec4{sub.terrainInfluence[0], sub.terrainInfluence[1], 0.0f, 0.0f});
            const Material* materials[kMaxAmbientMaterials];
            const u32 materialCount = AmbientMeshResources::LoadedMaterials(*mesh, materials, kMaxAmbientMaterials);
            // Inclusive end: start 8, 10 instances and density 0.5 draw 5, so last is 12.
            const u32 last = start + AmbientWindow::DrawnInstances(n, density) - 1;
            result = context.DrawAmbientMesh(*mesh, materials, materialCount, *instances, start, last, depth) || result;
        }
    }
    return result;
}
