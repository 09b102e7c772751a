/*
 * Turns one flag into a fade request at Start and, when asked, into the opposite request on
 * destruction. With FadeUp false, Start calls SetFadeout(true) and the destructor calls
 * SetFadeout(false).
 */
#include "cutscene/commands/CcScreenFade.h"

#include "cutscene/CutsceneServices.h"
#include "reflection/TypedAttribute.h"

CcScreenFade::~CcScreenFade()
{
    // A command that never started has no fade to undo. The restore is computed from FadeUp, not
    // from a saved state, so a started FadeUp command with RestoreAtEnd leaves the screen faded
    // out.
    if (IsStarted() && RestoreAtEnd)
        CutsceneServices::Get().SetFadeout(FadeUp);
}

void CcScreenFade::Start() { CutsceneServices::Get().SetFadeout(!FadeUp); }

void CcScreenFade::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Screen Fade", "Fades the screen to or from black.", "Global");
    auto* fadeUp = new ReferenceAttribute<bool>("FadeUp", false, QUILL_MEMBER_POSITION(CcScreenFade, FadeUp));
    fadeUp->SetDescription("Whether to fade up from black or down to black.");
    fadeUp->AppendMetadata("Boolean:bool");
    list.Add(fadeUp);
    auto* restore =
        new ReferenceAttribute<bool>("RestoreAtEnd", false, QUILL_MEMBER_POSITION(CcScreenFade, RestoreAtEnd));
    restore->SetDescription("Whether to undo the fade at the end of the cutscene.");
    restore->AppendMetadata("Boolean:bool");
    list.Add(restore);
}

QUILL_RTTI_DEFINE(CcScreenFade, CutsceneCommand, MemoryTag::Object, RTTICreate<CcScreenFade>,
                  &CcScreenFade::DeclareAttributes, nullptr)
