/*
 * Runs the choice between two playable characters as a chain of cutscenes. An interaction opens in
 * Select, which loops one side's scene; the stick plays a transition and swaps the loop, and a
 * confirm stores the choice in QuillRules and goes on to Outtro. When the chosen character's scene
 * is over, Outtro ends the interaction, and the component's Tick then sends SetPlayerMessage to
 * its owner. The member ref marks a watched scene still running: OnCutsceneFinished clears it, and
 * the states poll it to know when to move on.
 */
#include "game/world/CoPlayerSelect.h"

#include "app/GameApp.h"
#include "core/Random.h"
#include "cutscene/Cutscene.h"
#include "game/rules/QuillRules.h"
#include "game/world/WorldObjectStates.h"
#include "input/PlayerInput.h"
#include "physics/PhysicsAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "render/RenderResourceCache.h"
#include "resources/Clumps.h"
#include "sim/Entity.h"
#include "sim/SimulationManager.h"
#include "sim/StateMachine.h"

#include <x86intrin.h>

#include <cmath>

QUILL_RTTI_DEFINE(SetPlayerMessage, Message, MemoryTag::Object, RTTICreate<SetPlayerMessage>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoPlayerSelect, CoInteraction, MemoryTag::Object, RTTICreate<CoPlayerSelect>,
                  &CoPlayerSelect::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CoPlayerSelect::BaseState, CoInteraction::BaseState, MemoryTag::Entity, nullptr, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoPlayerSelect::Idle, CoPlayerSelect::BaseState, MemoryTag::Entity, RTTICreate<CoPlayerSelect::Idle>,
                  nullptr, nullptr)
QUILL_RTTI_DEFINE(CoPlayerSelect::Select, CoPlayerSelect::BaseState, MemoryTag::Entity,
                  RTTICreate<CoPlayerSelect::Select>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoPlayerSelect::PlayOne, CoPlayerSelect::BaseState, MemoryTag::Entity, nullptr, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoPlayerSelect::Intro, CoPlayerSelect::PlayOne, MemoryTag::Entity, RTTICreate<CoPlayerSelect::Intro>,
                  nullptr, nullptr)
QUILL_RTTI_DEFINE(CoPlayerSelect::Outtro, CoPlayerSelect::PlayOne, MemoryTag::Entity,
                  RTTICreate<CoPlayerSelect::Outtro>, nullptr, nullptr)

namespace
{
const char* const kSelectStates[] = {"CoPlayerSelect::Idle", "CoPlayerSelect::Intro", "CoPlayerSelect::Outtro",
                                     "CoPlayerSelect::Select"};
// Indexed like m_children and the three constants below: MakeScene binds child 1, the Mirrow
// entity, to the role "$Mirrow", so the orders must agree.
const char* const kRoles[3] = {"$Tobble", "$Mirrow", "$Dastro"};
constexpr u32 kTobble = 0;
constexpr u32 kMirrow = 1;
constexpr u32 kDastro = 2;
constexpr float kStickRest = 0.00001f;
// Updates for which the cutscene manager reads no skip after a choice (as after a video or a card).
constexpr s32 kConfirmSkipDelay = 30;
// The interact button (kBI_Interact), which confirms like the accept button.
constexpr u32 kInteractButton = 24;
} // namespace

CoPlayerSelect::CoPlayerSelect()
{
    SetKickOutDuringCutscene(false);
}

CoPlayerSelect::~CoPlayerSelect()
{
    if (ref != nullptr)
        if (CutsceneManager* manager = CutsceneManager::Get())
            manager->RemoveListener(this);
}

void CoPlayerSelect::DeclareAttributes(AttributeArray& list)
{
#define SELECT_AT(member) QUILL_MEMBER_POSITION(CoPlayerSelect, member)
    using PhysicsAttributes::AddMember;
    AddMember<RsRef<Cutscene>>(list, "IntroCutscene", SELECT_AT(m_scenes[kIntro]));
    AddMember<RsRef<Cutscene>>(list, "MirrowChosen", SELECT_AT(m_scenes[kMirrowChosen]));
    AddMember<RsRef<Cutscene>>(list, "DastroChosen", SELECT_AT(m_scenes[kDastroChosen]));
    // Left stands for Dastro and right for Mirrow, which is how HandleInput stores the choice.
    AddMember<RsRef<Cutscene>>(list, "LeftLoopCutscene", SELECT_AT(m_scenes[kLeftLoop]));
    AddMember<RsRef<Cutscene>>(list, "RightLoopCutscene", SELECT_AT(m_scenes[kRightLoop]));
    AddMember<RsRef<Cutscene>>(list, "LeftToRightCutscene", SELECT_AT(m_scenes[kLeftToRight]));
    AddMember<RsRef<Cutscene>>(list, "RightToLeftCutscene", SELECT_AT(m_scenes[kRightToLeft]));
#undef SELECT_AT
}

void CoPlayerSelect::OnAttached()
{
    WorldObjectStates::Ensure(*this, kSelectStates);
    ChangeTo("CoPlayerSelect::Idle");
    // The interior the choice leads to is brought in while the player chooses.
    m_clump = ClumpRef::CreateByName("Environments/Climates/Town/Interior");
    if (m_clump != nullptr)
    {
        m_clump->AddRef(1);
        m_clump->Preload(1);
        // The handles are kept because OnDetached must release the same meshes that are acquired
        // here.
        m_clump->CollectHandles(m_clumpMeshes);
        RenderResourceCache::AcquireMeshResources(m_clumpMeshes.Data(), m_clumpMeshes.Count());
    }
    FindChildren();
}

void CoPlayerSelect::OnDetached()
{
    if (m_clump != nullptr)
    {
        // The meshes are released while the handle array is still filled; freeing it first would
        // leave nothing to release.
        RenderResourceCache::ReleaseMeshResources(m_clumpMeshes.Data(), m_clumpMeshes.Count());
        m_clumpMeshes.Free();
        m_clump->Destroy();
        m_clump = nullptr;
    }
    if (ref != nullptr)
    {
        if (CutsceneManager* manager = CutsceneManager::Get())
            manager->RemoveListener(this);
        ref = nullptr;
    }
    CoInteraction::OnDetached();
}

// The children are indexed by character, not by who plays it. With Mirrow as the player, entry 1
// is the player and entry 2 the companion; with Dastro the two swap. Without rules those two
// entries stay as they were.
void CoPlayerSelect::FindChildren()
{
    const SimulationManager* manager = SimulationManager::Get();
    EntityRef::FromObject(manager != nullptr ? manager->GetEntityNamed(Name::Intern("Tobble")) : nullptr,
                          m_children[kTobble]);
    QuillRules* rules = QuillRules::GetCurrentQuill();
    if (rules == nullptr)
        return;
    Entity* player = rules->GetPlayerEntity(0);
    Entity* companion = rules->FindCompanionEntity(0);
    const bool mirrow = rules->GetPlayerIsMirrow();
    EntityRef::FromObject(mirrow ? player : companion, m_children[kMirrow]);
    EntityRef::FromObject(mirrow ? companion : player, m_children[kDastro]);
}

void CoPlayerSelect::ChangeTo(const char* stateName)
{
    WorldObjectStates::Force(*this, Name::Intern(stateName));
}

bool CoPlayerSelect::IsIn(const RTTIType* stateType) const
{
    return WorldObjectStates::IsIn(*this, stateType);
}

void CoPlayerSelect::OnInteractionBegun()
{
    ChangeTo("CoPlayerSelect::Select");
}

void CoPlayerSelect::OnInteractionEnded(bool flag)
{
    (void)flag;
    m_done = true;
}

void CoPlayerSelect::Tick(float dt)
{
    (void)dt;
    if (!m_done)
        return;
    // Cleared before delivery, so one end of the interaction sends one message even if a handler
    // gets back to Tick. The message is given just its sender here; the choice is in QuillRules.
    m_done = false;
    if (Entity* owner = GetOwner())
    {
        SetPlayerMessage* message = new SetPlayerMessage();
        message->SetSender(owner);
        Message::Deliver(message, *owner);
    }
}

// Runs the component and its state machine at once with no time passing, so the next scene need
// not wait for the regular update. ref is cleared first because the states take a null ref as the
// end of the scene.
void CoPlayerSelect::OnCutsceneFinished()
{
    GameApp::KillCurrentFrameOfApp();
    ref = nullptr;
    Tick(0.0f);
    if (StateMachine* machine = GetStateMachine())
        machine->Update(0.0f);
}

// Null when there is no manager or the scene is not set. A ref without an instance is returned as
// it is, with no actors bound.
CutsceneRef* CoPlayerSelect::MakeScene(Scene scene)
{
    CutsceneManager* manager = CutsceneManager::Get();
    const RsRef<Cutscene>& resource = m_scenes[scene];
    CutsceneRef* made = manager != nullptr && resource.IsValid() ? manager->CreateCutsceneRef(resource.GetWord(), true)
                                                                 : nullptr;
    if (made == nullptr || made->instance == nullptr)
        return made;
    made->instance->Unskippable = true;
    made->instance->skipped = false;
    for (u32 child = 0; child < 3; ++child)
        made->instance->BindActor(m_children[child].Get(), Name::Intern(kRoles[child]));
    return made;
}

bool CoPlayerSelect::PlayWatched(Scene scene)
{
    CutsceneRef* made = MakeScene(scene);
    if (made == nullptr)
        return false;
    ref = made;
    CutsceneManager* manager = CutsceneManager::Get();
    manager->StartCutsceneRef(made);
    manager->AddListener(this);
    return true;
}

// m_lastLoop is set even if the scene cannot be made, so input still knows which side is current.
// The loop has a listener and ref of its own, apart from the selector's ref, which Select::Tick
// reads as a running transition.
void CoPlayerSelect::Select::StartLoop(u32 loop)
{
    m_lastLoop = loop;
    CutsceneRef* made = Selector()->MakeScene(loop == kLoopRight ? kRightLoop : kLeftLoop);
    if (made == nullptr)
        return;
    m_loop.ref = made;
    CutsceneManager* manager = CutsceneManager::Get();
    manager->AddListener(&m_loop);
    manager->StartCutsceneRef(made);
}

void CoPlayerSelect::Select::StopLoop()
{
    CutsceneManager* manager = CutsceneManager::Get();
    if (m_loop.ref != nullptr && manager != nullptr)
    {
        // The listener is removed and its ref cleared before the stop, so stopping the loop is not
        // reported to m_loop as an end.
        CutsceneRef* loop = m_loop.ref;
        manager->RemoveListener(&m_loop);
        m_loop.ref = nullptr;
        manager->StopCutscene(loop, true);
    }
    m_loop.ref = nullptr;
}

void CoPlayerSelect::Select::OnEnter()
{
    m_switching = false;
    m_loop.ref = nullptr;
    RandomGenerator random{u32(__rdtsc())};
    StartLoop((random.NextUInt32() & 1u) == 0 ? kLoopRight : kLoopLeft);
}

// A confirm leaves the loop running in HandleInput; it is stopped here as the state changes.
void CoPlayerSelect::Select::OnExit()
{
    StopLoop();
}

void CoPlayerSelect::Select::HandleInput(const PlayerInput& input)
{
    if (m_switching)
        return;
    CoPlayerSelect* selector = Selector();
    if (input.Pressed[kBI_Accept] == 0 && input.Pressed[kInteractButton] == 0)
    {
        const vec2 stick = input.State.Sticks[kSI_Move];
        if (std::fabs(stick.x) <= kStickRest && std::fabs(stick.y) <= kStickRest)
            return;
        const bool right = stick.x > 0.0f;
        // A push towards the current side does nothing. On the left loop x = 0.4 gives true on
        // both sides of the test and goes on to switch; on the right loop it gives true against
        // false and returns.
        if (right != (m_lastLoop == kLoopLeft))
            return;
        m_switching = true;
        StopLoop();
        // A transition that cannot play ends at once: the next tick starts the other loop.
        (void)selector->PlayWatched(m_lastLoop == kLoopLeft ? kLeftToRight : kRightToLeft);
        return;
    }
    // Stored before the change to Outtro, whose ChooseScene reads it back to pick the scene.
    if (QuillRules* rules = QuillRules::GetCurrentQuill())
    {
        rules->SetPlayerIsMirrow(m_lastLoop == kLoopRight);
        rules->ApplySelectedPlayer();
    }
    // The raise the video and tutorial-card commands make: the confirm press is no skip.
    if (CutsceneManager* manager = CutsceneManager::Get())
        manager->RaiseSkipDelay(kConfirmSkipDelay);
    selector->ChangeTo("CoPlayerSelect::Outtro");
}

// m_lastLoop still holds the side left behind while the transition plays, so the opposite loop is
// started afterwards: left gives right.
void CoPlayerSelect::Select::Tick(float dt)
{
    (void)dt;
    if (!m_switching || Selector()->ref != nullptr)
        return;
    m_switching = false;
    StartLoop(m_lastLoop == kLoopLeft ? kLoopRight : kLoopLeft);
}

void CoPlayerSelect::PlayOne::OnEnter()
{
    // A scene that is not set counts as played at once.
    (void)Selector()->PlayWatched(ChooseScene());
    GameApp::KillCurrentFrameOfApp();
}

// Calls OnCutsceneDone on each tick that finds ref null, so an override has to leave the state, as
// Intro and Outtro do.
void CoPlayerSelect::PlayOne::Tick(float dt)
{
    (void)dt;
    if (Selector()->ref == nullptr)
        OnCutsceneDone();
}

void CoPlayerSelect::Intro::OnCutsceneDone()
{
    Selector()->ChangeTo("CoPlayerSelect::Select");
}

CoPlayerSelect::Scene CoPlayerSelect::Outtro::ChooseScene()
{
    QuillRules* rules = QuillRules::GetCurrentQuill();
    return rules != nullptr && rules->GetPlayerIsMirrow() ? kMirrowChosen : kDastroChosen;
}

// Ending the interaction sets m_done, so the owner's message goes out after the chosen scene and
// not at the confirm.
void CoPlayerSelect::Outtro::OnCutsceneDone()
{
    Selector()->EndInteraction();
    Selector()->ChangeTo("CoPlayerSelect::Idle");
}
