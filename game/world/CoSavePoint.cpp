/*
 * Sets up a talking object as a save spot and, when a conversation ends, records it with the
 * current rules before asking for the autosave.
 */
#include "game/world/CoSavePoint.h"

#include "game/rules/QuillRules.h"
#include "sim/Entity.h"

QUILL_RTTI_DEFINE(CoSavePoint, CoTalking, MemoryTag::Object, RTTICreate<CoSavePoint>, nullptr, nullptr)

CoSavePoint::CoSavePoint()
{
    Speaker1SetName = Name();
    Speaker2SetName = Name();
    SetHUDAnimationName(Name::Intern("Save"));
    SetAllowEnemy(true);
    SetCameraFraming(true);
    // The flagged interaction test (a pail bash) is accepted too.
    SetPailBashTarget(true);
}

Name CoSavePoint::GetRecordName() const
{
    const Entity* owner = GetOwner();
    if (owner == nullptr)
        return Name();
    return !owner->GetPrototypeName().IsEmpty() ? owner->GetPrototypeName() : owner->GetType()->GetName();
}

void CoSavePoint::OnInteractionEnded(bool flag)
{
    CoTalkingBase::OnInteractionEnded(flag);
    QuillRules* rules = QuillRules::GetCurrentQuill();
    if (rules == nullptr)
        return;
    const Name name = GetRecordName();
    // Save points of one prototype share a single accomplishment. The autosave follows even if it
    // was recorded earlier, and comes after the add so that it can include it.
    if (!name.IsEmpty() && !rules->HasQuestAccomplishment(name))
        rules->AddQuestAccomplishment(name);
    (void)rules->AutoSave();
}
