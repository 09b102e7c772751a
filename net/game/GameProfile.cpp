/*
 * Loads a player's saves and statistics, at once or on a worker thread, and advances them from
 * Update. The worker moves m_initState from running to finished; a later Update joins it and sets
 * the state back to none. The first load and the statistics requests run under Lock(), which is
 * the saves' own mutex once saves exist, so the saves are made before the thread starts. A
 * finished statistics request is noticed in UpdateStatistics, which tells the owner after the lock
 * is released.
 */
#include "net/game/GameProfile.h"

#include "core/Log.h"
#include "core/Thread.h"
#include "net/game/GameSession.h"
#include "net/game/SessionManager.h"
#include "net/game/SessionRules.h"
#include "net/platform/NetProfile.h"
#include "net/platform/NetStatPage.h"
#include "net/platform/NetStatReader.h"

namespace
{
GameProfile::SavesFactory s_savesFactory = nullptr;
GameProfile::RecentMatchHook s_recentMatchHook = nullptr;
GameProfile::SignInPromptHook s_signInPromptHook = nullptr;

// Null without a manager, without a current session, or when the session has no rules.
GameSession* RunningGame()
{
    SessionManager* manager = SessionManager::Get();
    GameSession* session = manager != nullptr ? manager->GetCurrentGameSession() : nullptr;
    return session != nullptr && session->GetRules() != nullptr ? session : nullptr;
}
} // namespace

GameProfile::GameProfile(u32 userIndex, GameProfileCallbacks* owner)
    : m_owner(owner), m_netProfile(new NetProfile(userIndex, this)), m_statPage(new NetStatPage),
      m_userIndex(userIndex)
{
}

// The saves go before the platform profile: their last writes still ask it for the user's folder.
GameProfile::~GameProfile()
{
    // The loading thread uses the saves, the statistics reader and the platform profile, so it
    // must end before they are deleted.
    if (m_initThread != nullptr)
    {
        (void)m_initThread->Join(-1);
        delete m_initThread;
        m_initThread = nullptr;
    }
    delete m_statReader;
    delete m_saves;
    delete m_statPage;
    delete m_netProfile;
}

void GameProfile::SetSavesFactory(SavesFactory factory) { s_savesFactory = factory; }
void GameProfile::SetRecentMatchHook(RecentMatchHook hook) { s_recentMatchHook = hook; }
void GameProfile::SetSignInPromptHook(SignInPromptHook hook) { s_signInPromptHook = hook; }

void GameProfile::Initialize(u32 setupFlags, bool asynchronous)
{
    m_demoMode = (setupFlags & kDemoModeFlag) != 0;
    // The saves are made once; a repeated call keeps them but resets their options again.
    if (m_saves == nullptr && s_savesFactory != nullptr)
        m_saves = s_savesFactory(*this);
    if (m_saves != nullptr)
    {
        m_saves->ResetAllOptions();
        if (m_demoMode)
            m_saves->DropFrontEnd();
    }
    // Demo mode and a missing local sign-in skip the load, so OnInitialized is called directly.
    // Otherwise FirstLoad calls it, which in the asynchronous case means on the worker thread.
    if (m_demoMode || !IsSignedInLocally())
        OnInitialized();
    else if (asynchronous)
        StartFirstLoad();
    else
        FirstLoad();
    // Zero makes the next Update run OnSecondElapsed straight away instead of a second later.
    m_secondTimer = 0.0f;
}

void GameProfile::FirstLoad()
{
    // The mutex has to be recursive: RunFirstLoad already holds it when it calls this, and
    // EnsureStatistics takes it once more on the same thread.
    std::lock_guard<std::recursive_mutex> guard(Lock());
    if (m_saves != nullptr)
    {
        m_saves->SelectSaveDevice();
        m_saves->RefreshSaveState();
    }
    (void)EnsureStatistics();
    OnInitialized();
}

// Needs m_initThread to be set, so callers check for the finished state first. Going back to none
// lets a later StartFirstLoad make a new thread.
void GameProfile::JoinFirstLoad()
{
    (void)m_initThread->Join(-1);
    delete m_initThread;
    m_initThread = nullptr;
    m_initState = kInitNone;
    Log::Get().Printf(kLogAlways, kLogTrace, "Profile: \"Profile Init\" joined");
}

void GameProfile::StartFirstLoad()
{
    // A finished load that was not joined yet is cleared away so that a new one can start; while
    // one is still running, the call does nothing.
    if (m_initState == kInitFinished)
        JoinFirstLoad();
    if (m_initState != kInitNone)
        return;
    m_initThread = new Thread(Thread::MakeBoundClosure(this, &GameProfile::RunFirstLoad), "Profile Init");
    if (m_saves != nullptr)
        m_saves->SetLoading(true);
    // Set before the thread starts: a quick load could otherwise report finished and have it
    // overwritten by running, and Update would never join it.
    m_initState = kInitRunning;
    Log::Get().Printf(kLogAlways, kLogTrace, "Profile: \"Profile Init\" started");
    m_initThread->Start();
}

// Runs on "Profile Init". Whatever the main thread does with the saves meanwhile waits for the lock.
u32 GameProfile::RunFirstLoad(Thread*)
{
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        FirstLoad();
        m_initState = kInitFinished;
    }
    // The thread still touches the saves after the state says finished, so only the join, not the
    // state, tells that it is done with them.
    if (m_saves != nullptr)
        m_saves->SetLoading(false);
    return 0;
}

void GameProfile::Update(float dt)
{
    if (m_initState == kInitFinished)
        JoinFirstLoad();
    m_secondTimer -= dt;
    if (m_secondTimer <= 0.0f)
    {
        OnSecondElapsed();
        // Restarts at a full second without carrying the overshoot over, so a frame of 2.5 seconds
        // gives one call, not two.
        m_secondTimer = 1.0f;
    }
    // The platform profile follows the platform and the input devices, and stores the achievements set since
    // the last frame.
    if (m_netProfile != nullptr)
        m_netProfile->Update(dt);
    if (m_saves != nullptr)
        m_saves->Update(dt);
    UpdateStatistics(dt);
    OnUpdated();
}

void GameProfile::UpdateStatistics(float dt)
{
    // Carries the outcome out of the locked block, so the owner and OnStatisticsReady are called
    // without this function holding the lock.
    bool ready = false;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        if (m_statReader == nullptr)
            return;
        m_statReader->Update(dt);
        // Any status but busy ends the request, yet only done is announced; a request that ended
        // otherwise just stops being pending.
        if (m_statisticsPending && m_statReader->GetStatus() != NetStatReader::kBusy)
        {
            m_statisticsPending = false;
            ready = m_statReader->GetStatus() == NetStatReader::kDone;
        }
    }
    if (!ready)
        return;
    if (m_owner != nullptr)
        m_owner->OnProfileReady();
    OnStatisticsReady();
}

bool GameProfile::IsSignedInLocally() const { return m_netProfile != nullptr && m_netProfile->IsSignedInLocally(); }

bool GameProfile::IsGuest() const { return m_netProfile != nullptr && m_netProfile->AlwaysFalse(); }

bool GameProfile::IsSignedInOnline() const { return m_netProfile != nullptr && m_netProfile->IsHostTypeAvailable(2); }

void GameProfile::GetSaveFolder(String& folder) const
{
    if (m_netProfile != nullptr)
        m_netProfile->GetUserFolderName(folder);
    else
        folder.Assign("");
}

bool GameProfile::EnsureStatistics()
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    // A pending request is kept without looking at the sign-in state again, so a caller that wants
    // a fresh decision must clear the flag first, as OnSignInChanged does.
    if (m_statisticsPending)
        return true;
    if (m_demoMode || !IsSignedInOnline())
    {
        delete m_statReader;
        m_statReader = nullptr;
        return false;
    }
    if (m_statReader == nullptr)
        m_statReader = new NetStatReader(m_netProfile);
    m_statisticsPending = RefreshStatistics();
    return m_statisticsPending;
}

// Unlike EnsureStatistics, this starts a request even while another is pending. In demo mode or
// without online sign-in it leaves the reader and the flag as they are.
bool GameProfile::RequestStatistics()
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    if (m_demoMode || !IsSignedInOnline())
        return m_statisticsPending;
    if (m_statReader == nullptr)
        m_statReader = new NetStatReader(m_netProfile);
    m_statisticsPending = StartStatisticsRequest();
    return m_statisticsPending;
}

bool GameProfile::IsHostTypeAllowed(u32 hostType) const
{
    return m_netProfile != nullptr && m_netProfile->IsHostTypeAvailable(hostType);
}

void GameProfile::ShowSignInPrompt()
{
    if (s_signInPromptHook != nullptr)
        s_signInPromptHook();
}

void GameProfile::SwitchUser(u32 userIndex)
{
    m_userIndex = userIndex;
    if (m_netProfile != nullptr)
        m_netProfile->SetUserIndex(userIndex);
}

void GameProfile::AddRecentMatch()
{
    if (s_recentMatchHook != nullptr)
        s_recentMatchHook();
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        if (m_saves != nullptr && IsSignedInLocally() && !IsGuest())
            (void)m_saves->SaveUnlocks();
    }
    (void)RequestStatistics();
}

bool GameProfile::IsSaveDeviceRemoved()
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    return m_saves != nullptr && m_saves->IsSaveDeviceRemoved();
}

void GameProfile::RefreshSaveDevice()
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    if (m_saves != nullptr)
        m_saves->RefreshSaveState();
}

void GameProfile::WriteSharedOptions(Stream& stream)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    if (m_saves != nullptr)
        m_saves->WriteSharedOptions(stream);
}

// The platform profile reports a change of the logged-on state: the event the manager shows next says which way
// it went.
void GameProfile::OnSignInChanged(bool ignored, bool signedOut, bool /*flag*/)
{
    if (ignored)
        return;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        if (m_saves != nullptr)
            m_saves->OnSignInChanged(signedOut);
        if (m_statReader != nullptr)
            m_statReader->Cancel();
        // Without this, EnsureStatistics would return early for the cancelled request and neither
        // drop the reader after a sign-out nor ask again for the new user.
        m_statisticsPending = false;
        (void)EnsureStatistics();
    }
    // The event follows the platform's present state, not the signedOut argument, which goes to
    // the saves alone.
    const bool loggedOn = m_netProfile != nullptr && m_netProfile->IsHostTypeAvailable(2);
    m_pendingEvent = loggedOn ? kEventLoggedOn : kEventLoggedOff;
    if (m_owner != nullptr)
        m_owner->OnProfileChanged(false);
}

void GameProfile::OnInputDevicesLost()
{
    if (m_owner != nullptr)
        m_owner->OnControllerLost();
}

// The session manager has nothing to do when a device comes back.
void GameProfile::OnInputDevicesRegained() {}

int GameProfile::ForwardQuery() { return m_owner != nullptr ? int(m_owner->QueryProfile()) : 0; }

// The local player's team (or, for the other side, the opposing one of the two) goes to the rules.
void GameProfile::OnIdleTimeout(bool localSide)
{
    GameSession* session = RunningGame();
    // Rules that do not implement ISessionRules make the cast null, and the report is dropped just
    // as it is without a running game.
    if (ISessionRules* rules = session != nullptr ? dynamic_cast<ISessionRules*>(session->GetRules()) : nullptr)
        rules->NotifyLocalTeam(localSide);
}
