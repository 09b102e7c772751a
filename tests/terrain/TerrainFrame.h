#pragma once

#include "core/Frustum.h"
#include "render/RenderSnapshot.h"
#include "render/SceneFrame.h"
#include "terrain/QuadLevelSet.h"

// A frustum that holds the whole test world.
inline Frustum EverythingFrustum()
{
    mat4 clipToWorld = mat4::Identity();
    for (int k = 0; k < 3; ++k)
        clipToWorld.m[k][k] = 1e5f;
    return Frustum::FromMatrix(clipToWorld);
}

// One drawn frame of a terrain set as the renderer runs it, over an orthographic view of
// `viewSize` units a side looking down at the viewer (x, z): the set follows the viewer and
// gathers, then every dynamic terrain snapshot is prepared.
inline void RunTerrainFrame(QuadLevelSet& set, SceneFrame& frame, float x, float z, float viewSize)
{
    frame.Clear();
    frame.cullView.eye = vec3(x, 0.0f, z);
    frame.renderView.eye = frame.cullView.eye;
    mat4& toClip = frame.cullView.matrices[SceneView::kWorldToProject];
    toClip = mat4::Identity();
    toClip.m[0][0] = 2.0f / viewSize;
    toClip.m[1][1] = 1e-4f;
    toClip.m[2][2] = 1.0f / viewSize;
    toClip.m[3][0] = -x * 2.0f / viewSize;
    toClip.m[3][2] = 0.5f - z / viewSize;
    set.Update(frame);
    set.Gather(frame);
    for (RenderSnapshot* snapshot : frame.passes[SceneFrame::kDynamicTerrain])
        snapshot->Gather(frame, frame.cullView, nullptr, frame.arena);
}
