/*
 * Shows one tutorial card at a time as a Flash movie and holds the game while it is up. Show finds
 * the card, puts away the previous one, opens and fills the movie, then takes a session pause, a
 * HUD disable and a modal-screen count. Hide gives these back, while Resume gives back the pause
 * and the HUD early and leaves the movie open. m_showing records whether the pause and the HUD
 * disable are still held. Update shows queued cards once their delay has run out.
 */
#include "game/hud/TutorialCardManager.h"

#include "audio/Audio.h"
#include "core/WString.h"
#include "game/hud/HUD.h"
#include "game/hud/TutorialCard.h"
#include "net/game/GameSession.h"
#include "platform/flash/GFxPlayer.h"
#include "ui/FlashManager.h"
#include "ui/UiResources.h"
#include "ui/flash/DUIMovie.h"

#include <mutex>

namespace
{
TutorialCardManager::Hooks s_hooks;
TutorialCardManager* (*s_currentGetter)() = nullptr;
TutorialCardManager::CardLookup s_cardLookup = nullptr;

HUD* LocalHud()
{
    return s_hooks.localPlayerHud != nullptr ? s_hooks.localPlayerHud() : nullptr;
}

void DisableHud(bool on)
{
    if (HUD* hud = LocalHud())
        hud->DisableAllElements(on);
}

// The hook replaces the session's own pause entirely. PopSessionPause makes the same choice, so
// the hooks must not change between a push and its pop.
void PushSessionPause()
{
    if (s_hooks.pushPause != nullptr)
        s_hooks.pushPause();
    else if (GameSession* session = GameSession::GetCurrent())
        session->PushPause(-1.0f);
}

void PopSessionPause()
{
    if (s_hooks.popPause != nullptr)
        s_hooks.popPause();
    else if (GameSession* session = GameSession::GetCurrent())
        session->PopPause(false);
}

// Fills the card's movie: the template, the title and one "info" element per line.
void FillMovie(DUIMovieInstance& movie, const TutorialCard& card)
{
    WString wideTemplate;
    // Text that fails the UTF-8 conversion is replaced by an empty string, so no partly converted
    // name reaches the movie.
    if (!wideTemplate.AssignUtf8(card.TutorialCardTemplate.Text()))
        wideTemplate = WString();
    movie.SetWideStringAtPath("_global.template", wideTemplate.CStr());
    movie.SetVariableString(Name::Intern("cardname"), LineCode::GetText(card.NameLineCode));
    const Name info = Name::Intern("info");
    for (u32 i = 0; i < card.InfoLineCodes.Count(); ++i)
        movie.SetArrayElementString(info, s32(i), LineCode::GetText(card.InfoLineCodes[i]));
}
} // namespace

void TutorialCardManager::SetHooks(const Hooks* hooks)
{
    // Null restores empty hooks, after which pauses go to the current session and there is no
    // local HUD to disable.
    s_hooks = hooks != nullptr ? *hooks : Hooks();
}

TutorialCardManager* TutorialCardManager::GetCurrent()
{
    return s_currentGetter != nullptr ? s_currentGetter() : nullptr;
}

void TutorialCardManager::SetCurrentGetter(TutorialCardManager* (*getter)())
{
    s_currentGetter = getter;
}

TutorialCardManager::TutorialCardManager() = default;

TutorialCardManager::~TutorialCardManager()
{
    Hide();
}

void TutorialCardManager::SetCardLookup(CardLookup lookup)
{
    s_cardLookup = lookup;
}

bool TutorialCardManager::Show(const Name& name)
{
    if (m_enabled == 0)
        return false;
    // The manager's own set takes precedence: when it lacks the name, the global lookup is not
    // tried.
    const TutorialCard* card = m_cardSet != nullptr          ? m_cardSet->Find(name)
                               : s_cardLookup != nullptr ? s_cardLookup(name)
                                                         : nullptr;
    if (card == nullptr)
        return false;
    // Done only after the card is found, so an unknown name leaves the current card up. It comes
    // before the new holds are taken, so they don't stack.
    Hide();

    const char* templateName = card->TutorialCardTemplate.Text();
    // A template named "Jump" gives "UI/Flash/TC_Jump/TC_Jump".
    const String path = String::FromFormat("UI/Flash/TC_%s/TC_%s", templateName, templateName);
    const RsRef<DUIMovie> handle(RsHandle(UiResources::Lookup(path.CStr(), "DUIMovie")));
    m_movie = FlashManager::OpenMovie(handle, false, kMoviePriority);
    if (m_movie == nullptr)
        return false;
    m_movie->group = 1;
    m_movie->navigatorInput = 1;
    m_movie->arrowKeyMode = 1;
    {
        std::lock_guard<std::recursive_mutex> lock(FlashManager::Lock());
        if (m_movie->transparent == 0)
        {
            m_movie->transparent = 1;
            if (m_movie->view != nullptr && m_movie->view->view != nullptr)
                m_movie->view->view->SetBackgroundAlpha(0.0f);
        }
    }
    FillMovie(*m_movie, *card);
    (void)Audio::PlaySound(card->CardSoundCue, -1, false, nullptr);

    // The holds are taken only once the movie is open, so the failure returns above have nothing
    // to undo.
    PushSessionPause();
    m_showing = 1;
    DisableHud(true);
    m_shownCards.Add(name);
    if (s_hooks.changeModalScreens != nullptr)
        (void)s_hooks.changeModalScreens(1);
    return true;
}

// Leaves m_showing set; the caller has to clear it, or a second call would release twice.
void TutorialCardManager::ReleaseHold()
{
    if (m_showing != 0)
    {
        PopSessionPause();
        DisableHud(false);
    }
}

void TutorialCardManager::Hide()
{
    if (m_movie == nullptr)
        return;
    if (FlashManager* flash = FlashManager::Get())
        flash->ReleaseMovie(&m_movie, false);
    m_movie = nullptr;
    ReleaseHold();
    m_showing = 0;
    // The cooldown starts only when the count drops to 0, that is, when no other modal screen
    // remains.
    if (s_hooks.changeModalScreens != nullptr && s_hooks.changeModalScreens(-1) == 0 &&
        s_hooks.setModalCooldown != nullptr)
        s_hooks.setModalCooldown(kModalCooldownFrames);
}

void TutorialCardManager::Resume()
{
    if (m_movie != nullptr && m_showing != 0)
        PopSessionPause();
    DisableHud(false);
    // Cleared so that a later Hide releases the movie without popping the pause again.
    m_showing = 0;
}

void TutorialCardManager::AddPending(const Name& card, float delay)
{
    m_pendingCards.Add(PendingCard{card, delay});
}

void TutorialCardManager::Update(float dt)
{
    // Runs backwards so that removing an entry does not make the loop skip one. With a delay of
    // 0.05 and steps of 0.03, a card waits at 0.02 and is shown on the second step.
    for (s32 i = s32(m_pendingCards.Count()) - 1; i >= 0; --i)
    {
        PendingCard& pending = m_pendingCards[u32(i)];
        pending.delay -= dt;
        if (pending.delay > 0.0f)
            continue;
        // Copied because the reference is no longer valid after RemoveAt. The entry goes whether
        // or not Show succeeds, so a refused card is not retried.
        const Name card = pending.card;
        m_pendingCards.RemoveAt(u32(i));
        (void)Show(card);
    }
}
