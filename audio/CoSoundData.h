#pragma once

#include "core/Array.h"
#include "core/Name.h"
#include "sim/Component.h"

// Keeps the named sound groups loaded while its entity is in a world: each attachment counts as
// one user of each group, and a group left without users is unloaded 5 s later unless a user
// comes back first. Main thread.
class CoSoundData final : public Component
{
    QUILL_RTTI(CoSoundData)
public:
    void OnAttached() override;
    void OnDetached() override;

    Array<Name> SoundGroups;

    static void DeclareAttributes(AttributeArray& list);
};
