/*
 * Drives a TutorialCardManager against fakes and checks what it takes from the game and gives
 * back. The fixture registers a fake flash device and two movies, points the manager's static
 * hooks at counters, and fills a set with three cards. The hook lambdas capture nothing, so they
 * reach the counters through s_world. Tests show, resume, hide, delay and refuse cards, by direct
 * call or through Lua, and compare the holds as one string.
 */
#include "game/hud/TutorialCardManager.h"

#include "app/script/ScriptFunctionTable.h"
#include "core/Thread.h"
#include "game/hud/HUD.h"
#include "game/hud/TutorialCard.h"
#include "platform/flash/GFxPlayer.h"
#include "reflection/DataStream.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "tests/ui/FakeFlashDevice.h"
#include "tests/ui/UiFixture.h"
#include "ui/FlashManager.h"
#include "ui/flash/DUIMovie.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>

namespace
{
// The local player's HUD as far as the cards touch it: its element disable count.
class CountingHud final : public HUD
{
public:
    CountingHud() : HUD(nullptr) {}
    // A net count, not a flag: an enable with no disable before it shows up as -1.
    void DisableAllElements(bool on) override { disabled += on ? 1 : -1; }
    int disabled = 0;
};

// What the hooks changed. Balanced calls bring pauses and modalScreens back to 0, while cooldown
// keeps the last value set.
struct CardWorld
{
    int pauses = 0;
    int modalScreens = 0;
    int cooldown = 0;
    CountingHud* hud = nullptr;
};
CardWorld* s_world = nullptr;

class TutorialCardTest : public UiFixture
{
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        Thread::InitMainThread();
        // Registered before the FlashManager is created and taken away only after it is destroyed,
        // so the manager has a device for its whole life.
        FlashDevice::Register(&m_device);
        AddMovie("TC_Jump", "stage 1280 720\nframes 2\n");
        AddMovie("TC_Swim", "stage 1280 720\nframes 2\n");
        FlashManager::Create(nullptr)->Init();
        TutorialCardSet::RegisterTypes();

        m_world.hud = &m_hud;
        s_world = &m_world;
        TutorialCardManager::Hooks hooks;
        hooks.pushPause = []() { ++s_world->pauses; };
        hooks.popPause = []() { --s_world->pauses; };
        hooks.localPlayerHud = []() -> HUD* { return s_world->hud; };
        // The result is the count after the change: from 1, a delta of -1 gives 0.
        hooks.changeModalScreens = [](s32 delta) { return s_world->modalScreens += delta; };
        hooks.setModalCooldown = [](s32 frames) { s_world->cooldown = frames; };
        TutorialCardManager::SetHooks(&hooks);

        m_set = new TutorialCardSet;
        AddCard("Jump", "Jump", 3);
        AddCard("Swim", "Swim", 0);
        AddCard("Gone", "Gone", 0); // no such movie
        m_cards = new TutorialCardManager;
        m_cards->SetCardSet(m_set);
    }
    void TearDown() override
    {
        // A test may end with a card up, so the manager is deleted while its card set, the hooks
        // and s_world are all still there.
        delete m_cards;
        delete m_set;
        TutorialCardManager::SetHooks(nullptr);
        s_world = nullptr;
        FlashManager::Destroy();
        // Checked after Destroy, so a movie view left over from a card fails the test that leaked
        // it.
        EXPECT_EQ(GFxKit::GetLiveViews(), 0);
        FlashDevice::Register(nullptr);
        UiFixture::TearDown();
    }

    // Line codes follow from the name and the count: ("Jump", "Jump", 3) gives CARD_Jump as the
    // title and CARD_LINE_0 to CARD_LINE_2 as info lines.
    void AddCard(const char* name, const char* movieTemplate, int lines)
    {
        auto* card = new TutorialCard;
        card->CardName = Name::Intern(name);
        card->TutorialCardTemplate = Name::Intern(movieTemplate);
        card->NameLineCode = LineCode::FromName((std::string("CARD_") + name).c_str());
        for (int i = 0; i < lines; ++i)
            card->InfoLineCodes.Add(LineCode::FromName((std::string("CARD_LINE_") + std::to_string(i)).c_str()));
        (void)m_set->TutorialCards.Set(card->CardName, card);
    }
    // Pauses held, HUD disables, modal screens.
    std::string Holds() const
    {
        // "0 0 1", for example, is a resumed card: game running, HUD back, the card's screen still
        // open.
        return std::to_string(m_world.pauses) + " " + std::to_string(m_hud.disabled) + " " +
               std::to_string(m_world.modalScreens);
    }

    FakeFlashDevice m_device;
    CountingHud m_hud;
    CardWorld m_world;
    TutorialCardSet* m_set = nullptr;
    TutorialCardManager* m_cards = nullptr;
};

TEST_F(TutorialCardTest, CardSetTextKeepsCardsByNameWithTheirDefaults)
{
    (void)m_set->TutorialCards.Set(Name::Intern("Empty"), nullptr);
    TextOutputDataStream out;
    out.Reset();
    DataStream::WriteObject(out, *m_set);
    const std::string text = out.Finish().CStr();
    // The cards were set in the order Jump, Swim, Gone, Empty, but the text must list them by
    // name.
    EXPECT_LT(text.find("Empty="), text.find("Gone="));
    EXPECT_LT(text.find("Gone="), text.find("Jump="));
    EXPECT_LT(text.find("Jump="), text.find("Swim=")) << text;

    TextInputDataStream in(text.c_str(), s32(text.size()));
    RTTIObject* slot = nullptr;
    ASSERT_TRUE(RTTIObject::CreateFromStream(in, slot, TutorialCardSet::StaticType())) << text;
    auto* back = static_cast<TutorialCardSet*>(slot);
    EXPECT_EQ(back->TutorialCards.Count(), 4u);
    // The count of 4 shows that the key survived the round trip; its card is still null.
    EXPECT_EQ(back->Find(Name::Intern("Empty")), nullptr);
    const TutorialCard* jump = back->Find(Name::Intern("Jump"));
    ASSERT_NE(jump, nullptr);
    EXPECT_EQ(jump->TutorialCardTemplate, Name::Intern("Jump"));
    ASSERT_EQ(jump->InfoLineCodes.Count(), 3u);
    EXPECT_EQ(jump->InfoLineCodes[2], LineCode::FromName("CARD_LINE_2"));
    // AddCard leaves the sound cue alone, so this is the value a new card starts with.
    EXPECT_EQ(jump->CardSoundCue.GetName(), Name::Intern("GUI/SinglePlayer/TuteCard"));
    delete back;
}

// A shown card fills its movie and holds one pause, one HUD disable and one modal screen; a second
// card hides the first before it opens; resuming gives the game back while the card stays, and
// hiding then pops nothing more.
TEST_F(TutorialCardTest, OneCardAtATimeHoldsThePauseUntilResumedOrHidden)
{
    ASSERT_TRUE(m_cards->Show(Name::Intern("Jump")));
    DUIMovieInstance* movie = m_cards->GetMovie();
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->group, 1);
    EXPECT_EQ(movie->navigatorInput, 1);
    const GFxMovieView& view = *movie->view->view;
    ASSERT_NE(view.FindVariable("_global.template"), nullptr);
    EXPECT_TRUE(view.FindVariable("_global.template")->wide == GWString(u"Jump"));
    EXPECT_EQ(view.FindVariable("cardname")->string, LineCode::GetText(LineCode::FromName("CARD_Jump")));
    ASSERT_EQ(view.GetArraySize("info"), 3u);
    // CARD_LINE_2 has no text here; the line is kept and shows the placeholder.
    EXPECT_EQ(view.GetArrayElement("info", 2)->string, "<unknown linecode>");
    EXPECT_TRUE(m_cards->IsShowing());
    EXPECT_EQ(Holds(), "1 1 1");

    ASSERT_TRUE(m_cards->Show(Name::Intern("Swim")));
    EXPECT_EQ(Holds(), "1 1 1");
    EXPECT_EQ(m_world.cooldown, TutorialCardManager::kModalCooldownFrames); // the count touched 0 between
    ASSERT_EQ(m_cards->GetShownCards().Count(), 2u);
    EXPECT_EQ(m_cards->GetShownCards()[1], Name::Intern("Swim"));

    m_cards->Resume();
    // Resume returns the pause and the HUD only. The modal screen is held as long as the movie is
    // up and goes in Hide.
    EXPECT_EQ(Holds(), "0 0 1");
    EXPECT_NE(m_cards->GetMovie(), nullptr);
    // Zeroed so that the check below sees the value set by this Hide, not the one left from
    // switching cards.
    m_world.cooldown = 0;
    m_cards->Hide();
    EXPECT_EQ(Holds(), "0 0 0");
    EXPECT_EQ(m_cards->GetMovie(), nullptr);
    EXPECT_EQ(m_world.cooldown, TutorialCardManager::kModalCooldownFrames);

    m_cards->Resume(); // without a card the HUD is given its elements back anyway
    EXPECT_EQ(m_hud.disabled, -1);
}

TEST_F(TutorialCardTest, RefusedCardsChangeNothing)
{
    EXPECT_FALSE(m_cards->Show(Name::Intern("Unknown")));
    EXPECT_FALSE(m_cards->Show(Name::Intern("Gone"))); // its movie cannot be opened
    EXPECT_EQ(Holds(), "0 0 0");

    ASSERT_TRUE(m_cards->Show(Name::Intern("Jump")));
    m_cards->SetEnabled(false);
    EXPECT_FALSE(m_cards->Show(Name::Intern("Swim")));
    EXPECT_NE(m_cards->GetMovie(), nullptr); // the card up stays until hidden
    m_cards->SetEnabled(true);
    EXPECT_FALSE(m_cards->Show(Name::Intern("Gone"))); // the card up went first
    // Unlike the refusal while disabled, this one costs the card on screen: Jump is hidden before
    // Gone's movie is tried.
    EXPECT_EQ(m_cards->GetMovie(), nullptr);
    EXPECT_EQ(Holds(), "0 0 0");

    m_cards->SetCardSet(nullptr);
    EXPECT_FALSE(m_cards->Show(Name::Intern("Jump")));
}

TEST_F(TutorialCardTest, DelayedCardsShowWhenTheirTimeComes)
{
    m_cards->AddPending(Name::Intern("Jump"), 1.0f);
    m_cards->AddPending(Name::Intern("Swim"), 0.5f);
    // Swim's 0.5 runs out within this step, so it shows; Jump keeps 1.0 - 0.6 = 0.4, which the
    // next Update uses up.
    m_cards->Update(0.6f);
    ASSERT_EQ(m_cards->GetPendingCards().Count(), 1u);
    EXPECT_FLOAT_EQ(m_cards->GetPendingCards()[0].delay, 0.4f);
    ASSERT_EQ(m_cards->GetShownCards().Count(), 1u);
    EXPECT_EQ(m_cards->GetShownCards()[0], Name::Intern("Swim"));
    m_cards->Update(0.4f);
    EXPECT_EQ(m_cards->GetPendingCards().Count(), 0u);
    EXPECT_EQ(m_cards->GetShownCards().Count(), 2u);
    // Swim was still up when Jump came due; single holds show that it was replaced and not
    // stacked.
    EXPECT_EQ(Holds(), "1 1 1");
}

TutorialCardManager* s_scriptCards = nullptr;

TEST_F(TutorialCardTest, ScriptFunctionsCheckTheirArgumentCounts)
{
    TutorialCardManager::RegisterScriptFunctions();
    s_scriptCards = m_cards;
    TutorialCardManager::SetCurrentGetter([]() { return s_scriptCards; });
    lua_State* state = luaL_newstate();
    luaL_openlibs(state);
    GetScriptTable(ScriptLibrary::Game).Register(state);
    lua_settop(state, 0);
    // ASSERT_EQ returns from the lambda only: a failing chunk marks the test as failed, but the
    // checks after it still run.
    auto run = [&](const char* chunk) { ASSERT_EQ(luaL_dostring(state, chunk), 0) << lua_tostring(state, -1); };

    // A wrong argument count is ignored without raising an error, which run would report.
    run("game.ShowTutorialCard('Jump', 1)");
    EXPECT_EQ(m_cards->GetMovie(), nullptr);
    run("game.ShowTutorialCard('Jump')");
    EXPECT_EQ(Holds(), "1 1 1");
    run("game.TutorialCardUnPause(1)");
    EXPECT_EQ(Holds(), "1 1 1");
    run("game.TutorialCardUnPause()");
    EXPECT_EQ(Holds(), "0 0 1");
    run("game.HideTutorialCard()");
    EXPECT_EQ(Holds(), "0 0 0");
    run("game.EnableTutorialCards(nil)");
    EXPECT_FALSE(m_cards->IsEnabled());
    // In Lua only nil and false are false, so 0 switches the cards on.
    run("game.EnableTutorialCards(0)");
    EXPECT_TRUE(m_cards->IsEnabled());

    lua_close(state);
    // TearDown deletes m_cards, so the getter must not go on handing it out.
    TutorialCardManager::SetCurrentGetter(nullptr);
}
} // namespace
