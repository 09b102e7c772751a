#pragma once

#include "cutscene/CutsceneCommand.h"
#include "reflection/RsRef.h"

class Climate;

// Makes a climate the environment's override climate for the length of its cutscene; the
// override in force before (or none) comes back when the command goes.
class CcOverrideClimate final : public InstantCutsceneCommand<CcOverrideClimate, 0x9100>
{
    QUILL_RTTI(CcOverrideClimate)
public:
    RsRef<Climate> Climate_;
    float Weight = 1.0f;

    ~CcOverrideClimate() override;
    void Start() override;

    static void DeclareAttributes(AttributeArray& list);

private:
    RsRef<Climate> m_savedClimate;
    float m_savedWeight = 0.0f;
};
