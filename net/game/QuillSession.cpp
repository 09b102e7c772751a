#include "net/game/QuillSession.h"


namespace
{
SessionManager* CreateQuillSessionManager() { return new QuillSessionManager; }
} // namespace

RTTIObject* QuillSession::CreateRules() { return CreateRulesNamed("QuillRules"); }

void QuillSessionManager::Register() { SessionManager::RegisterClass("QuillSessionManager", &CreateQuillSessionManager); }
