#pragma once

#include "core/Array.h"
#include "core/Name.h"
#include "core/Types.h"

class DUIMovieInstance;
class HUD;
class TutorialCard;
class TutorialCardSet;

// Shows one tutorial card at a time by name. While a card is up it holds a pause of the current
// game session, the local player's HUD elements are disabled and the application counts one more
// modal screen; resuming lets the game run with the card still on screen, hiding takes it away.
// The rules own one. Main thread only.
class TutorialCardManager
{
public:
    static constexpr s32 kMoviePriority = 0xFEFE;
    static constexpr s32 kModalCooldownFrames = 5;

    // What the manager reaches of the game and the application. Without the pause entries the
    // current game session is paused; other unset entries are skipped.
    struct Hooks
    {
        void (*pushPause)() = nullptr;
        // Takes away the newest pause.
        void (*popPause)() = nullptr;
        // The local player's HUD, or null.
        HUD* (*localPlayerHud)() = nullptr;
        // Adds to the application's modal screen count and answers the count after it.
        s32 (*changeModalScreens)(s32 delta) = nullptr;
        void (*setModalCooldown)(s32 frames) = nullptr;
    };
    // Null clears them.
    static void SetHooks(const Hooks* hooks);

    struct PendingCard
    {
        Name card;
        float delay;
    };

    TutorialCardManager();
    // Hides the card on screen.
    ~TutorialCardManager();
    TutorialCardManager(const TutorialCardManager&) = delete;
    TutorialCardManager& operator=(const TutorialCardManager&) = delete;

    // The set the cards are looked up in (borrowed); without one, the rules' table lookup the
    // rules register, and with neither every show fails.
    void SetCardSet(const TutorialCardSet* set) { m_cardSet = set; }
    using CardLookup = const TutorialCard* (*)(const Name& card);
    static void SetCardLookup(CardLookup lookup);

    // Hides any card up and opens the named one; false when cards are disabled, the set has no
    // such card or its movie cannot be opened.
    bool Show(const Name& card);
    void Hide();
    // Lets the game run and gives the HUD back while the card stays.
    void Resume();
    // Counts down the delayed cards and shows those whose time came.
    void Update(float dt);
    void AddPending(const Name& card, float delay);

    bool IsEnabled() const { return m_enabled != 0; }
    void SetEnabled(bool enabled) { m_enabled = enabled ? 1 : 0; }
    bool IsShowing() const { return m_showing != 0; }
    DUIMovieInstance* GetMovie() const { return m_movie; }
    const Array<Name>& GetShownCards() const { return m_shownCards; }
    const Array<PendingCard>& GetPendingCards() const { return m_pendingCards; }

    // The manager the "game" card functions drive (the current rules' one), or null.
    static TutorialCardManager* GetCurrent();
    static void SetCurrentGetter(TutorialCardManager* (*getter)());
    static void RegisterScriptFunctions();

private:
    // Pops the pause the card holds and gives the HUD its elements back.
    void ReleaseHold();

    DUIMovieInstance* m_movie = nullptr;
    u8 m_enabled = 1;
    u8 m_showing = 0;
    Array<PendingCard> m_pendingCards{MemoryTag::Container};
    Array<Name> m_shownCards{MemoryTag::Gameplay};
    const TutorialCardSet* m_cardSet = nullptr;
};
