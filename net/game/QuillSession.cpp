/*
 * Ties the game's own session and manager classes into the session layer by registered name, and
 * feeds rich presence from the platform profile the manager holds.
 */
#include "net/game/QuillSession.h"

#include "net/game/GameProfile.h"

QUILL_RTTI_DEFINE(QuillSessionManager, SessionManager, MemoryTag::Object, nullptr, nullptr, nullptr)

namespace
{
SessionManager* CreateQuillSessionManager() { return new QuillSessionManager; }
} // namespace

RTTIObject* QuillSession::CreateRules() { return CreateRulesNamed("QuillRules"); }

void QuillSession::UpdateRichPresence(float elapsed)
{
    // A missing manager or profile ends up as a null platform profile, and the presence update
    // still runs.
    const SessionManager* manager = SessionManager::Get();
    GameProfile* profile = manager != nullptr ? manager->GetProfile() : nullptr;
    RichPresence::Update(m_presence, profile != nullptr ? profile->GetNetProfile() : nullptr, GetRules() != nullptr,
                         elapsed);
}

void QuillSessionManager::Register() { SessionManager::RegisterClass("QuillSessionManager", &CreateQuillSessionManager); }
