#pragma once

// Start-up registration of the animation layer's types: the names of the priority, compression
// and quantisation enumerations, the rig, clip and camera path resource types (and the cameras'
// path source), the skeleton component's class (the simulation's tick lists find it by name),
// and the renderer's skinning source.
namespace AnimRegistration
{
void RegisterTypes();
} // namespace AnimRegistration
