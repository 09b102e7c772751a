#pragma once

#include "core/Name.h"
#include "core/Vector.h"
#include "cutscene/CutsceneCommand.h"

class Entity;

// The origin of cutscene space: a fixed place, the transform of an actor, or that of a named
// locator of the cutscene's world. Not restored when the cutscene ends; at equal times they run
// in this order, so the last of them wins.
class CcSetCutsceneOrigin final : public InstantCutsceneCommand<CcSetCutsceneOrigin, 0x500>
{
    QUILL_RTTI(CcSetCutsceneOrigin)
public:
    vec3 Position{0.0f, 0.0f, 0.0f};
    vec3 Orientation{0.0f, 0.0f, 0.0f}; // Euler angles, degrees

    void Start() override;

    static void DeclareAttributes(AttributeArray& list);
};

// The actor's own transform (its scale unused); an unbound role leaves the origin.
class CcSetCutsceneOriginToActor final : public InstantCutsceneCommand<CcSetCutsceneOriginToActor, 0x501>
{
    QUILL_RTTI(CcSetCutsceneOriginToActor)
public:
    Name Actor;

    void Start() override;

    static void DeclareAttributes(AttributeArray& list);
};

// An entity of the cutscene world's name table; an unknown name leaves the origin.
class CcSetCutsceneOriginToLocator final : public InstantCutsceneCommand<CcSetCutsceneOriginToLocator, 0x502>
{
    QUILL_RTTI(CcSetCutsceneOriginToLocator)
public:
    Name Locator;

    void Start() override;

    static void DeclareAttributes(AttributeArray& list);
};
