#pragma once

#include "anim/blend/BlendNode.h"
#include "anim/pose/Skeleton.h"

namespace ProceduralTestFrame
{
// One step at 30 steps a second with the node alone on the skeleton: the rig's bind pose is the
// animated pose, the step's lists are emptied and the node then applies, as the world's procedural
// pass runs it.
inline void Run(Skeleton& skeleton, BlendNode& node)
{
    skeleton.BeginFrame(false);
    node.Update(1.0f, 1.0f / 30.0f);
    skeleton.Update(nullptr, 1.0f / 30.0f);
    skeleton.EndFrame();
    skeleton.NotifyPoseListeners();
}
} // namespace ProceduralTestFrame
