/*
 * Swaps the environment's override climate for as long as a command lives: Start saves the climate
 * and weight in force and sets its own, and the destructor puts the saved pair back. Each command
 * restores what it found, so overlapping overrides unwind in order when the later one goes first.
 */
#include "cutscene/commands/CcOverrideClimate.h"

#include "cutscene/commands/CommandMeta.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "world/environment/ClimateRuntime.h"

CcOverrideClimate::~CcOverrideClimate()
{
    ClimateRuntime* runtime = ClimateRuntime::Get();
    // Without the IsStarted test, deleting a copy that never ran would replace the override in
    // force with this object's empty initial values.
    if (IsStarted() && runtime != nullptr)
        runtime->SetOverrideClimate(m_savedClimate, m_savedWeight);
}

void CcOverrideClimate::Start()
{
    ClimateRuntime* runtime = ClimateRuntime::Get();
    if (runtime == nullptr)
        return;
    // Both values must be read before the call below replaces them.
    m_savedClimate = runtime->GetOverrideClimate();
    m_savedWeight = runtime->GetOverrideWeight();
    runtime->SetOverrideClimate(Climate_, Weight);
}

void CcOverrideClimate::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Set Climate Override", "Set a climate override", "Group");
    DeclareControllingActorMeta(list);
    auto* climate =
        new ReferenceAttribute<RsRef<Climate>>("Climate", false, QUILL_MEMBER_POSITION(CcOverrideClimate, Climate_));
    climate->SetDescription("Climate file to activate");
    climate->AppendMetadata("Filename:RsRef<Climate>");
    list.Add(climate);
    auto* weight = new ReferenceAttribute<float>("Weight", false, QUILL_MEMBER_POSITION(CcOverrideClimate, Weight));
    weight->SetDescription("Weight applied to this climate");
    weight->AppendMetadata("Numeric:float:1.0f");
    list.Add(weight);
}

QUILL_RTTI_DEFINE(CcOverrideClimate, CutsceneCommand, MemoryTag::Object, RTTICreate<CcOverrideClimate>,
                  &CcOverrideClimate::DeclareAttributes, nullptr)
