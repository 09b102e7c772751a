/*
 * Computes 3x4 skinning matrices for a pose and a box around its joint positions. The pose's world
 * transforms are brought up to date first. Extra joints, simulated chains and hiding then change a
 * stack copy, in that order; a pose that needs none of them is read in place. The bounds come from
 * the same transforms as the matrices, so they include simulation and hiding.
 */
#include "anim/pose/SkinningMatrices.h"

#include "anim/data/JointTransform.h"
#include "anim/data/Rig.h"
#include "anim/pose/Pose.h"
#include "anim/pose/SimulationChains.h"

#include <cstring>

void BuildSkinningMatrices(Pose& pose, float* out, const mat4* inverseBind, u32 n, u32 e, float* boundsMin,
                           float* boundsMax, SkinningChainSource* chains)
{
    // Without pose joints only the bounds are written, as zeros; out stays untouched even when e
    // is not 0.
    if (n == 0)
    {
        if (boundsMin)
        {
            boundsMin[0] = boundsMin[1] = boundsMin[2] = 0.0f;
            boundsMax[0] = boundsMax[1] = boundsMax[2] = 0.0f;
        }
        return;
    }
    pose.UpdateWorldTransforms(s32(n));
    const JointTransform* W = pose.Worlds();
    alignas(16) JointTransform copy[256];
    const u32 total = n + e;
    if (e > 0 || pose.hiddenJointsPresent || chains)
    {
        std::memcpy(static_cast<void*>(copy), W, n * sizeof(JointTransform));
        const Rig* rig = pose.GetRig();
        // Ascending order lets an extra joint hang under an earlier extra one, whose entry is then
        // already filled.
        for (u32 k = n; k < total; ++k)
            JointTransform::ComposeWithParent(rig->bindPose[k], copy[k], copy[rig->parents[k]]);
        // Before hiding, so that a hidden simulated joint still shrinks.
        if (chains)
            chains->ApplyChains(pose, n, total, copy);
        if (pose.hiddenJointsPresent)
        {
            u8 collapsed[256] = {};
            const u8* hidden = pose.Hidden();
            for (u32 i = 0; i < total; ++i)
            {
                // Everything below a hidden joint moves to that joint's position: with joint 3
                // hidden and 4 its child, 4 takes 3's position and is marked for its own children.
                // This needs parents numbered before their children.
                const s32 p = rig->parents[i];
                if (p >= 0 && collapsed[p])
                {
                    copy[i].scale = vec4(0.0f, 0.0f, 0.0f, 0.0f);
                    copy[i].position = copy[p].position;
                    collapsed[i] = 1;
                }
                else if (i < u32(pose.GetJointCount()) && hidden[i])
                {
                    copy[i].scale = vec4(0.0f, 0.0f, 0.0f, 0.0f);
                    collapsed[i] = 1;
                }
            }
        }
        W = copy;
    }
    vec4 lo = W[0].position, hi = W[0].position;
    for (u32 i = 0; i < total; ++i)
    {
        mat4 m;
        JointTransform::ToMatrix(W[i], m);
        const mat4& B = inverseBind[i];
        float C[4][3];
        for (u32 k = 0; k < 4; ++k)
            for (u32 c = 0; c < 3; ++c)
                C[k][c] = B.m[k][0] * m.m[0][c] + B.m[k][1] * m.m[1][c] + B.m[k][2] * m.m[2][c] + B.m[k][3] * m.m[3][c];
        // Twelve floats per joint, transposed into three rows of four, so the translation lands in
        // elements 3, 7 and 11.
        float* row = out + 12 * i;
        for (u32 r = 0; r < 3; ++r)
            for (u32 k = 0; k < 4; ++k)
                row[4 * r + k] = C[k][r];
        const vec4& p = W[i].position;
        for (int c = 0; c < 3; ++c)
        {
            lo[c] = p[c] < lo[c] ? p[c] : lo[c];
            hi[c] = p[c] > hi[c] ? p[c] : hi[c];
        }
    }
    if (boundsMin)
        for (int c = 0; c < 3; ++c)
        {
            boundsMin[c] = lo[c];
            boundsMax[c] = hi[c];
        }
}
