#pragma once

#include "core/Name.h"
#include "reflection/RTTIObject.h"

// One leg of a character for foot placement: the three joints the solver bends, the toe, the limits
// of the knee and where the foot counts as planted or raised. The knee limits are cosines of the
// interior knee angle (between thigh and shin): KneeMinCosAngle bounds it from above (the most bent
// knee, about 18 degrees), KneeMaxCosAngle from below (the straightest, about 172 degrees).
// ToeJoint, TriggerFX and TriggerSound are read by the owner for footsteps, not by the node.
struct LegSetup : Object
{
    QUILL_RECORD(LegSetup)

    Name HipJoint;
    Name KneeJoint;
    Name AnkleJoint;
    Name ToeJoint;
    float KneeMinCosAngle = 0.95f;
    float KneeMaxCosAngle = -0.99f;
    float FootPlantedScale = 0.07f;
    float FootRaisedScale = 0.3f;
    float MaxExtensionScale = 1.3f;
    bool KneeFwd = true;
    bool TriggerFX = true;
    bool TriggerSound = true;

    static void DeclareAttributes(AttributeArray& list);
};
