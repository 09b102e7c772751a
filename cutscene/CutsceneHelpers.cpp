#include "cutscene/CutsceneHelpers.h"

#include "cutscene/CutsceneServices.h"

namespace
{
CutsceneHelpers* s_helpers = nullptr;
Cutscene* s_current = nullptr;
bool s_playing = false;
} // namespace

void CutsceneHelpers::HideEntity(Entity* entity) { CutsceneServices::Get().HideEntity(entity, true); }
void CutsceneHelpers::UnhideEntity(Entity* entity) { CutsceneServices::Get().HideEntity(entity, false); }

Cutscene* CutsceneHelpers::GetCurrentCutscene() { return s_current; }

CutsceneHelpers::Scope::Scope(Cutscene* cutscene) : m_previous(s_current) { s_current = cutscene; }
CutsceneHelpers::Scope::~Scope() { s_current = m_previous; }

CutsceneHelpers* CutsceneHelpers::Get() { return s_helpers; }
void CutsceneHelpers::Set(CutsceneHelpers* helpers) { s_helpers = helpers; }

bool CutsceneHelpers::IsCutscenePlaying() { return s_playing; }
void CutsceneHelpers::SetCutscenePlaying(bool playing) { s_playing = playing; }
