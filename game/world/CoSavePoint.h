#pragma once

#include "audio/CoTalking.h"

// A talking world object at which the game saves: when its conversation ends it records its type
// (its entity's prototype) among the rules' quest accomplishments and asks the rules for the
// autosave. Everything else is the talking character's. Simulation thread.
class CoSavePoint final : public CoTalking
{
    QUILL_RTTI(CoSavePoint)
public:
    CoSavePoint();

    void OnInteractionEnded(bool flag) override;

    // The name recorded for the save point: its entity's prototype name, else the entity's class.
    Name GetRecordName() const;
};
