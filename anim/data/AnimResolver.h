#pragma once

#include "reflection/RsRef.h"

struct AnimResource;

// Turns an animation handle into its loaded clip for the code that starts playback nodes. The
// default loads the clip through the resource manager, waiting; tests install one that answers
// from clips they built. Main thread.
namespace AnimResolver
{
// Null for an empty handle, or when the clip cannot be had.
AnimResource* Resolve(RsRef<AnimResource> anim);
// Null restores the resource manager's.
void Set(AnimResource* (*resolver)(RsRef<AnimResource> anim));
} // namespace AnimResolver
