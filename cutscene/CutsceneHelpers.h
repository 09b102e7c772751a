#pragma once

#include "core/Array.h"
#include "core/EntityRef.h"
#include "core/Matrix.h"
#include "core/Name.h"
#include "core/Quat.h"

class Cutscene;
class CutsceneCommand;
class Entity;
class RTTIPrototype;
class RTTIType;
class SimWorld;

// The one service object through which cutscene code reaches the game: the current cutscene
// (the playing instance whose commands run), hiding and unhiding entities, and a few
// process-wide cutscene flags. Created and destroyed with the cutscene manager; the game may
// install a derived class that changes how cutscenes treat its entities.
class CutsceneHelpers
{
public:
    CutsceneHelpers() = default;
    virtual ~CutsceneHelpers() = default;
    CutsceneHelpers(const CutsceneHelpers&) = delete;
    CutsceneHelpers& operator=(const CutsceneHelpers&) = delete;

    virtual void OnCutsceneModeBegin(Cutscene* cutscene) { (void)cutscene; }
    virtual void OnCutsceneModeEnd(Cutscene* cutscene) { (void)cutscene; }
    // Hides every rendered entity of the cutscene's world that is made from one of the prototypes
    // named in `types` (or one below them) and is not an actor; appends their handles to `out`.
    virtual void HideNonActors(Array<EntityRef>& out, Cutscene* cutscene, const Array<Name>& types);
    virtual void HideEntity(Entity* entity);
    virtual void UnhideEntity(Entity* entity);
    // Takes an actor out of play for the life of the command: DisableController,
    // EndPlayerInteraction and DisablePhysics, in that order.
    virtual void DisableActor(CutsceneCommand* command, Entity* entity);
    // Records on the command the changes that hold the actor's physics still: for a character, the
    // ghost layer and the root-only physics state; for any physics, velocities zeroed, the body put
    // where the entity is, and the body kinematic. Each is undone when the command goes.
    virtual void DisablePhysics(CutsceneCommand* command, Entity* entity);
    // Ends the interaction of the entity's player controller when its interaction shows a prompt.
    virtual void EndPlayerInteraction(CutsceneCommand* command, Entity* entity);
    // Records on the command the controller held in its cutscene state (when it takes part in
    // cutscenes) and, with locomotion, the actor facing forward and standing still.
    virtual void DisableController(CutsceneCommand* command, Entity* entity);
    // Keeps the actor's mesh and textures at full detail for the command's life when the command
    // is a CcCreateEntity that does not opt out and the current cutscene is in cutscene mode.
    virtual void ForceTopLevelOfDetail(CutsceneCommand* command, Entity* entity);

    // What CreateActorEntity makes: a prototype's entity bound to a role, at a cutscene-space
    // place.
    struct ActorRequest
    {
        RTTIPrototype* prototype = nullptr;
        Name role;
        s32 worldIndex = 0;
        vec3 position{0.0f, 0.0f, 0.0f};
        quat rotation;
        s32 team = kNoTeam;
    };
    static constexpr s32 kNoTeam = -2;
    // The entity bound to the role when there is one; else a new entity of the prototype, named
    // after the role, in the current cutscene's domain, placed through the origin and bound to the
    // role. Null without a current cutscene, a prototype or a world.
    virtual Entity* CreateActorEntity(const ActorRequest& request);
    // A pending respawn of the entity is carried out at once: the new entity answers for it.
    virtual Entity* ResolveEntity(Entity* entity);
    // Called for every entity a cutscene creates, once it is in its world.
    virtual void OnEntityCreated(CutsceneCommand* command, Entity* entity) { (void)command, (void)entity; }
    // Unbinds the role from the current cutscene and queues its entity for removal (once).
    virtual void RemoveActor(const Name& role);
    // The current cutscene's origin from a position and Euler angles in degrees; nothing without
    // a current cutscene.
    virtual void SetOrigin(const vec3& position, const Euler& orientation);

    // "global" and "camera" are the render camera and "PlayerOne" the local player, whatever the
    // cutscene binds; any other role the entity the current cutscene binds to it (null without
    // a current cutscene).
    static Entity* FindActor(const Name& role);
    static Entity* GetLocalPlayer();
    // The simulation world of the cutscene's entities; null without one.
    static SimWorld* GetCutsceneWorld(const Cutscene* cutscene);
    // Cutscene space to world space through the current cutscene's origin; world space itself
    // without a current cutscene.
    static vec3 CutsceneToWorldPoint(const vec3& point);
    static quat CutsceneToWorldRotation(const quat& rotation);
    static mat4 CutsceneToWorldMatrix(const Euler& orientation, const vec3& position);
    // The entity's world transform in cutscene space; its own world values without a current
    // cutscene. False without a transform.
    static bool WorldToCutscene(Entity* entity, vec3& position, quat& rotation);
    // Puts the entity at a cutscene-space place and Euler angles; a character stops and its body
    // is moved there at once.
    static void PlaceEntity(const vec3& position, Entity* entity, const Euler& orientation);
    // Appends the current cutscene's commands of the class (or one derived from it), in timeline
    // order.
    static void CollectCommandsOfClass(Array<CutsceneCommand*>& out, const RTTIType* type);

    // The current cutscene; null when no cutscene's commands run.
    static Cutscene* GetCurrentCutscene();
    // Points the current cutscene at `cutscene` for the life of the scope, then restores it.
    class Scope
    {
    public:
        explicit Scope(Cutscene* cutscene);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Cutscene* m_previous;
    };

    bool advancing = false;
    bool preview = false;
    bool loopRestart = false;
    Name pendingTutorialCard;

    // The global helpers, or null before the manager exists.
    static CutsceneHelpers* Get();
    static void Set(CutsceneHelpers* helpers);

    // The global cutscene-playing flag read by the voices.
    static bool IsCutscenePlaying();
    static void SetCutscenePlaying(bool playing);
};

// 0 at or below edge0, 1 at or above edge1, else (3 - 2t) t squared with t the place of x between
// the edges.
float SmoothStep(float edge0, float edge1, float x);

// The game's helpers: every operation of the base unchanged. The game keeps its own pointer to
// the one instance beside the engine's global one.
class HrCutsceneHelpers final : public CutsceneHelpers
{
public:
    // The game's pointer; null before the game's rules create the cutscene manager.
    static HrCutsceneHelpers* GetGame();
    static void SetGame(HrCutsceneHelpers* helpers);
};
