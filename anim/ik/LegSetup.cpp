/*
 * Publishes the fields of a leg setup to the reflection system, each as a named attribute tied to
 * its member's position.
 */
#include "anim/ik/LegSetup.h"

#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"

// The quoted name, the template type and the member are paired by hand in each line below, so
// changing a field's type or name means changing its line as well.
#define QUILL_LEG_AT(member) QUILL_MEMBER_POSITION(LegSetup, member)

void LegSetup::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<Name>("HipJoint", false, QUILL_LEG_AT(HipJoint)));
    list.Add(new ReferenceAttribute<Name>("KneeJoint", false, QUILL_LEG_AT(KneeJoint)));
    list.Add(new ReferenceAttribute<Name>("AnkleJoint", false, QUILL_LEG_AT(AnkleJoint)));
    list.Add(new ReferenceAttribute<Name>("ToeJoint", false, QUILL_LEG_AT(ToeJoint)));
    list.Add(new ReferenceAttribute<float>("KneeMinCosAngle", false, QUILL_LEG_AT(KneeMinCosAngle)));
    list.Add(new ReferenceAttribute<float>("KneeMaxCosAngle", false, QUILL_LEG_AT(KneeMaxCosAngle)));
    list.Add(new ReferenceAttribute<float>("FootPlantedScale", false, QUILL_LEG_AT(FootPlantedScale)));
    list.Add(new ReferenceAttribute<float>("FootRaisedScale", false, QUILL_LEG_AT(FootRaisedScale)));
    list.Add(new ReferenceAttribute<float>("MaxExtensionScale", false, QUILL_LEG_AT(MaxExtensionScale)));
    list.Add(new ReferenceAttribute<bool>("KneeFwd", false, QUILL_LEG_AT(KneeFwd)));
    list.Add(new ReferenceAttribute<bool>("TriggerFX", false, QUILL_LEG_AT(TriggerFX)));
    list.Add(new ReferenceAttribute<bool>("TriggerSound", false, QUILL_LEG_AT(TriggerSound)));
}
#undef QUILL_LEG_AT

// DeclareAttributes is the record's source of attributes: a new field needs a line there to become
// one.
QUILL_RECORD_DEFINE(LegSetup, &LegSetup::DeclareAttributes)
