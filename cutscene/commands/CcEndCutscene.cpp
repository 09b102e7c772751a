/*
 * Asks the current cutscene to end by raising a flag on it; nothing is torn down in this call.
 */
#include "cutscene/commands/CcEndCutscene.h"

#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneHelpers.h"

void CcEndCutscene::Start()
{
    Cutscene* cutscene = CutsceneHelpers::GetCurrentCutscene();
    // Without a current cutscene, or with one that plays for ever, the command does nothing.
    if (cutscene && !cutscene->playForever)
        cutscene->endRequested = true;
}

void CcEndCutscene::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "End Cutscene", "Causes the current cutscene to immediately stop playing.", "InternalUse",
                false);
}

QUILL_RTTI_DEFINE(CcEndCutscene, CutsceneCommand, MemoryTag::Object, RTTICreate<CcEndCutscene>,
                  &CcEndCutscene::DeclareAttributes, nullptr)
