/*
 * Reports a camera cut to the cutscene services when a shot starts; it has no attributes beyond
 * its description.
 */
#include "cutscene/commands/CcStartShot.h"

#include "cutscene/CutsceneServices.h"

void CcStartShot::Start() { CutsceneServices::Get().SetCameraCut(); }

void CcStartShot::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Start Shot", "Marks the beginning of a shot.", "Global");
}

QUILL_RTTI_DEFINE(CcStartShot, CutsceneCommand, MemoryTag::Object, RTTICreate<CcStartShot>,
                  &CcStartShot::DeclareAttributes, nullptr)
