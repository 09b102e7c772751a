#pragma once

#include "core/TaskDispatcher.h"
#include "core/Types.h"

class CoRenderMesh;
class SceneGraph;
struct SceneFrame;

// One batch of up to 32 render meshes of the scene graph's list, classified for a frame on a
// worker: per mesh a result word (level x 16, bit 1 shadow, bit 0 visible; exactly 4 for culled).
// The completion, on the main thread after the whole group finished and in batch order, turns the
// results into the frame's snapshots, so the lists do not depend on which worker ran what.
struct RenderMeshUpdateTask
{
    static constexpr u32 kBatch = 32;
    static constexpr u32 kCulled = 4;

    RenderMeshUpdateTask(SceneFrame* frame, CoRenderMesh* const* first, u32 count);

    // Trims the drop-shadow height cache, updates every render mesh's transform (and drop shadow
    // when the frame has sun shadows) batch by batch, runs the batches on the group (inline
    // without one), waits, completes them in order and ages the decals. False, with nothing
    // updated (the decals not aged either), when the frame cannot hold the batch records.
    static bool SubmitAll(SceneGraph& graph, float dt, SceneFrame& frame, TaskDispatcher* group);
    // The result word of one mesh for the frame (what the batch run computes); the distance and
    // projected size it used go to the optional outputs.
    static u32 Classify(const SceneFrame& frame, const CoRenderMesh& mesh, float* distanceOut = nullptr,
                        float* sizeOut = nullptr);

    void Run(TaskInstance<RenderMeshUpdateTask>* task);
    void Complete();

    SceneFrame* frame;
    CoRenderMesh* const* first;
    u32 count;
    TaskInstance<RenderMeshUpdateTask> task;
    u32 results[kBatch] = {};
};
