#include "cutscene/CutsceneServices.h"

namespace
{
CutsceneServices s_neutral;
CutsceneServices* s_services = nullptr;
} // namespace

CutsceneServices& CutsceneServices::Get() { return s_services ? *s_services : s_neutral; }
void CutsceneServices::Set(CutsceneServices* services) { s_services = services; }
