#pragma once

// Start-up registration of the animation layer's types: the AnimationPriority names and the
// skeleton component's class (the simulation's tick lists find it by name).
namespace AnimRegistration
{
void RegisterTypes();
} // namespace AnimRegistration
