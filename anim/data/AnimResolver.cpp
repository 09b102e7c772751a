/*
 * Passes each valid handle to the function in s_resolver, at first the resource manager's loader,
 * which Set can swap; an empty handle gives null without reaching it.
 */
#include "anim/data/AnimResolver.h"

#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_InstanceMgr.h"

namespace
{
AnimResource* ResolveFromResources(RsRef<AnimResource> anim)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (rows == nullptr)
        return nullptr;
    return static_cast<AnimResource*>(
        rows->Request(anim.GetRow(), &Rs_BuiltinType(RsBuiltinType::AnimResource), 1000, false, true, false));
}

// Set keeps this non-null, so Resolve calls it unchecked.
AnimResource* (*s_resolver)(RsRef<AnimResource>) = &ResolveFromResources;
} // namespace

AnimResource* AnimResolver::Resolve(RsRef<AnimResource> anim)
{
    return anim.IsValid() ? s_resolver(anim) : nullptr;
}

void AnimResolver::Set(AnimResource* (*resolver)(RsRef<AnimResource> anim))
{
    s_resolver = resolver != nullptr ? resolver : &ResolveFromResources;
}
