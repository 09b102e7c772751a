/*
 * Lets a cutscene hide, show or fade a named actor. CcActorSetVisible works by message in Start
 * and undoes a hide in its destructor, looking the actor up by name both times. CcActorFade looks
 * it up once in Start, keeps an EntityRef, and has Update write a blended transparency to the
 * render mesh until m_elapsed reaches m_duration; Finish then writes the exact end value.
 */
#include "cutscene/commands/CcActorVisibility.h"

#include "cutscene/CutsceneHelpers.h"
#include "cutscene/commands/CommandMeta.h"
#include "render/CoRenderMesh.h"
#include "sim/Entity.h"

CcActorSetVisible::~CcActorSetVisible()
{
    // A command that was not started has hidden nothing, and one that shows its actor has nothing
    // to undo, so neither sends a message.
    if (!IsStarted() || Visible)
        return;
    if (Entity* actor = CutsceneHelpers::FindActor(ActorName))
        Message::Deliver(new UnhideMessage(), *actor);
}

void CcActorSetVisible::Start()
{
    Entity* actor = CutsceneHelpers::FindActor(ActorName);
    if (!actor)
        return;
    if (Visible)
        Message::Deliver(new UnhideMessage(), *actor);
    else
        Message::Deliver(new HideMessage(), *actor);
}

void CcActorSetVisible::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Set Visible", "Show or hide an actor in the cutscene", "Actor");
    DeclareCommandAttribute<Name>(list, "ActorName", QUILL_MEMBER_POSITION(CcActorSetVisible, ActorName),
                                  "The name of the actor.", "ControllingActor:Name");
    DeclareCommandAttribute<bool>(list, "Visible", QUILL_MEMBER_POSITION(CcActorSetVisible, Visible),
                                  "Whether or not the actor should be visible", "Boolean:bool:true");
}

void CcActorFade::Start()
{
    Entity* actor = CutsceneHelpers::FindActor(ActorName);
    // With no actor a fresh command keeps its m_duration of 0, so IsDone holds at once.
    if (!actor)
        return;
    m_elapsed = 0.0f;
    m_duration = float(Length) * kCutsceneFrameSeconds;
    // A length of 0 (or below) is done at once, before any update reads the rate.
    m_rate = m_duration > 0.0f ? 1.0f / m_duration : 0.0f;
    EntityRef::FromObject(actor, m_actor);
}

void CcActorFade::Update(float dt)
{
    m_elapsed += dt;
    // Fading from 1 to 0, a rate times elapsed of 0.5 gives 1 + 0.5 * (0 - 1) = 0.5. The curve is
    // flat at both ends, so the fade starts and stops gently.
    SetTransparency(StartingValue + SmoothStep(0.0f, 1.0f, m_rate * m_elapsed) * (EndingValue - StartingValue));
}

// Sets the end value outright, so the result does not depend on where the last update fell on the
// curve.
void CcActorFade::Finish() { SetTransparency(EndingValue); }

void CcActorFade::SetTransparency(float value)
{
    Entity* actor = m_actor.Get();
    if (CoRenderMesh* mesh = actor ? actor->GetComponent<CoRenderMesh>() : nullptr)
        mesh->SetTransparency(value);
}

void CcActorFade::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Fade Actor", "Fades and actor", "Actor");
    DeclareCommandAttribute<Name>(list, "ActorName", QUILL_MEMBER_POSITION(CcActorFade, ActorName),
                                  "The name of the actor.", "ControllingActor:Name");
    DeclareCommandAttribute<float>(list, "StartingValue", QUILL_MEMBER_POSITION(CcActorFade, StartingValue),
                                   "The starting transparancy value. 1.0 = fully visible", "Numeric:float:1.0f");
    DeclareCommandAttribute<float>(list, "EndingValue", QUILL_MEMBER_POSITION(CcActorFade, EndingValue),
                                   "The ending transparancy value. 0 = fully invisible", "Numeric:float:0.0f");
    DeclareCommandAttribute<s32>(list, "Length", QUILL_MEMBER_POSITION(CcActorFade, Length),
                                 "The number of frames to fade over", "Numeric:int:30");
}

QUILL_RTTI_DEFINE(CcActorSetVisible, CutsceneCommand, MemoryTag::Object, RTTICreate<CcActorSetVisible>,
                  &CcActorSetVisible::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CcActorFade, CutsceneCommand, MemoryTag::Object, RTTICreate<CcActorFade>,
                  &CcActorFade::DeclareAttributes, nullptr)
