/*
 * Hands a scale to the cutscene services at Start and keeps no earlier value to put back.
 */
#include "cutscene/commands/CcSetShadowRange.h"

#include "cutscene/CutsceneServices.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"

void CcSetShadowRange::Start()
{
    CutsceneServices::Get().SetShadowRangeScale(ShadowRange);
}

void CcSetShadowRange::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Set Shadow Range", "Changes the shadow range scale.", "Global");
    auto* range = new ReferenceAttribute<float>("ShadowRange", false, QUILL_MEMBER_POSITION(CcSetShadowRange, ShadowRange));
    // These limits are help text; Start does not apply them, so a stored 5.0 is passed on as 5.0.
    range->SetDescription("Scale for the shadow range from 0.1 to 2.0.");
    range->AppendMetadata("Numeric:float:0.1f");
    list.Add(range);
}

QUILL_RTTI_DEFINE(CcSetShadowRange, CutsceneCommand, MemoryTag::Object, RTTICreate<CcSetShadowRange>,
                  &CcSetShadowRange::DeclareAttributes, nullptr)
