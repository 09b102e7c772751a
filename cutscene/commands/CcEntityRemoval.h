#pragma once

#include "core/Name.h"
#include "cutscene/CutsceneCommand.h"

// Kills or destroys the first live entity of the world with the name, whether or not the
// cutscene binds it. An entity whose damageable component has its own death is killed through
// it unless DestroyImmediately; any other is destroyed. Not undone.
class CcKillEntity final : public InstantCutsceneCommand<CcKillEntity, 0x2000>
{
    QUILL_RTTI(CcKillEntity)
public:
    Name EntityName;
    bool DestroyImmediately = false;

    void Start() override;

    static void DeclareAttributes(AttributeArray& list);
};

// Takes an actor out of the cutscene and the world: the role is unbound (later commands find no
// actor under it) and its entity, if any, destroyed. Not undone.
class CcRemoveEntity final : public InstantCutsceneCommand<CcRemoveEntity, 0xA000>
{
    QUILL_RTTI(CcRemoveEntity)
public:
    Name ActorName;

    void Start() override;

    static void DeclareAttributes(AttributeArray& list);
};
