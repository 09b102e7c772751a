/*
 * Drives the battle presentation and its HUD movie one update at a time and checks what each
 * update leaves behind. A test changes the battle record through Battle::Edit() or queues requests
 * with script calls through Eval. Battle::UpdatePresentation then turns that state into time
 * scale, status text and target marker, while Update() writes the HUD's variables into the movie,
 * where Var, Element and Size read them back. The two updates are separate calls, so a test has to
 * run the one whose result it checks. The movie is loaded from a small text file that the fixture
 * writes before each test.
 */
#include "platform/flash/GFxPlayer.h"
#include "tests/game/battle/BattleLibraryFixture.h"
#include "ui/flash/DUIMovie.h"
#include "ui/flash/FlashFileAccess.h"

#include <fstream>

namespace
{
// The battle HUD movie of the Flash kit's stand-in, from a file of the test's data folder.
class DataFolderOpener final : public GFxFileOpener
{
public:
    // A path that File::Open cannot open gives null rather than a wrapper around nothing.
    GFile* OpenFile(const char* path) override
    {
        File* file = File::Open(path, File::kDataRoot, File::kRead);
        return file != nullptr ? new GDelegatedFile_LW(file) : nullptr;
    }
};

class BattlePresentationTest : public BattleLibraryFixture
{
protected:
    void SetUp() override
    {
        BattleLibraryFixture::SetUp();
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before CreateMovie opens it below.
        std::ofstream(s_data->Path() + "/BattleHUD.gfx") << "stage 1280 720\nframes 2\n";
        m_opener = new DataFolderOpener();
        m_loader = new GFxLoader();
        // The opener has to be set before CreateMovie, which reads the file through it.
        m_loader->SetState(GFxState_FileOpener, m_opener);
        m_movie.view->definition = m_loader->CreateMovie("BattleHUD.gfx");
        // A failed assertion here leaves SetUp before the null definition is used; the test body
        // is then skipped, but TearDown still runs.
        ASSERT_NE(m_movie.view->definition, nullptr);
        m_movie.view->view = m_movie.view->definition->CreateInstance(false);
    }
    void TearDown() override
    {
        // Teardown runs against the order of creation: the movie lets go of its resources while
        // the loader exists, and the opener goes after the loader that was given it.
        m_movie.UnloadResources();
        delete m_loader;
        GRelease(m_opener);
        BattleLibraryFixture::TearDown();
    }

    // One HUD update, then the variable (null when it was never set).
    const GFxValue* Var(const char* name) { return m_movie.view->view->FindVariable(name); }
    const GFxValue* Element(const char* name, size_t index)
    {
        return m_movie.view->view->GetArrayElement(name, index);
    }
    size_t Size(const char* name) { return m_movie.view->view->GetArraySize(name); }
    // Var, Element and Size only read the movie, so a change to the record shows in them only
    // after this call.
    void Update() { Battle::UpdateHudMovie(&m_movie); }

    DataFolderOpener* m_opener = nullptr;
    GFxLoader* m_loader = nullptr;
    DUIMovieInstance m_movie;
};

TEST_F(BattlePresentationTest, TimeScaleStepsTowardItsTargetAndPauseStopsEverything)
{
    Battle::Record& r = Battle::Edit();
    r.timeScale = 1.0f;
    r.targetTimeScale = 0.3f;
    // Each update moves the scale by at most 0.2 and stops at the target: from 0.4 a full step
    // would give 0.2, so it lands on 0.3 and stays there.
    const float expected[] = {0.8f, 0.6f, 0.4f, 0.3f, 0.3f};
    for (float scale : expected)
    {
        Battle::UpdatePresentation();
        EXPECT_NEAR(Battle::Get().timeScale, scale, 1e-6f);
        EXPECT_NEAR(Battle::GetPresentation().simulationSpeedFactor, scale, 1e-6f);
    }
    r.targetTimeScale = 1.0f;
    Battle::UpdatePresentation();
    // The same step applies upwards: 0.3 + 0.2 = 0.5.
    EXPECT_NEAR(Battle::Get().timeScale, 0.5f, 1e-6f);

    m_body.skeletal.insert(m_hero->GetOwner());
    ASSERT_TRUE(m_hero->PlayBattleAnim(kBATTLEANIM_Attack, false, false));
    r.paused = true;
    // Rates recorded while the animation started are dropped, so back() below can only come from
    // the paused update.
    m_body.rates.clear();
    Battle::UpdatePresentation();
    EXPECT_EQ(Battle::GetPresentation().simulationSpeedFactor, 0.0f);
    ASSERT_FALSE(m_body.rates.empty());
    EXPECT_EQ(m_body.rates.back(), 0.0f) << "the playing actor freezes";
}

TEST_F(BattlePresentationTest, StatusTextWithoutSecondsNeverExpiresAndAnEmptyOneClearsAtOnce)
{
    (void)Eval("StatusText('Ready', 2)");
    // The times 1.5 and 2.5 lie on either side of the 2 seconds given to the text.
    Battle::Edit().battleTime = 1.5;
    Battle::UpdatePresentation();
    EXPECT_STREQ(Battle::GetPresentation().statusText, "Ready");
    Battle::Edit().battleTime = 2.5;
    Battle::UpdatePresentation();
    EXPECT_STREQ(Battle::GetPresentation().statusText, "");

    (void)Eval("StatusText('Forever')");
    Battle::Edit().battleTime = 1e30;
    Battle::UpdatePresentation();
    EXPECT_STREQ(Battle::GetPresentation().statusText, "Forever");
    (void)Eval("StatusText()");
    // No update runs between the script call and this check, so the call itself has to clear the
    // text.
    EXPECT_STREQ(Battle::GetPresentation().statusText, "");
    EXPECT_EQ(Battle::GetPresentation().statusExpiry, BattlePresentation::kNoExpiry);
}

TEST_F(BattlePresentationTest, MarkerFollowsTheEnemyCursorButNotInEnemyTurnsNorWhileItAttacks)
{
    Battle::Record& r = Battle::Edit();
    r.inputMode = 5;
    r.enemyTargetCursor = 3;
    Battle::UpdatePresentation();
    ASSERT_EQ(s_effectSpawns.size(), 1u);
    EXPECT_EQ(s_effectSpawns[0].effect.GetRow(), 13u) << "the ogre's own marker";
    EXPECT_EQ(s_effectSpawns[0].parent, m_ogre->GetOwner()->GetTransform());
    EXPECT_EQ(Battle::GetPresentation().markerSlot, 3);
    // s_effectSpawns adds up over the whole test, so an unchanged size means that the second
    // update spawned nothing.
    Battle::UpdatePresentation();
    EXPECT_EQ(s_effectSpawns.size(), 1u) << "a live marker stays";

    r.enemyTargetCursor = 4;
    Battle::UpdatePresentation();
    ASSERT_EQ(s_effectSpawns.size(), 2u);
    EXPECT_EQ(s_effectSpawns[1].effect.GetRow(), 14u) << "the default marker";
    // Moving the cursor releases the old marker as well as spawning one for the new enemy.
    EXPECT_EQ(s_effectInstances[0]->state, EffectInstanceBase::kReleased);

    m_body.skeletal.insert(m_goblin->GetOwner());
    ASSERT_TRUE(m_goblin->PlayBattleAnim(kBATTLEANIM_Attack, false, false));
    Battle::UpdatePresentation();
    EXPECT_EQ(Battle::GetPresentation().markerSlot, -1) << "hidden while the chosen enemy attacks";
    Update();
    // The HUD value follows the cursor and not markerSlot, which is -1 at this point.
    EXPECT_EQ(Var("BattleSelectedTarget")->number, 4.0) << "the HUD keeps the enemy under the cursor";

    r.currentActor = 4;
    Battle::UpdatePresentation();
    EXPECT_EQ(Battle::GetPresentation().markerSlot, -1) << "never in an enemy's turn";
    Update();
    // Unlike an attack, an enemy's turn also clears the HUD's selection, from 4 to -1.
    EXPECT_EQ(Var("BattleSelectedTarget")->number, -1.0);
}

TEST_F(BattlePresentationTest, UnloadEmptiesTheQueuesTextsAndSoundsAndStopsTheMarker)
{
    Battle::Record& r = Battle::Edit();
    r.inputMode = 5;
    r.enemyTargetCursor = 3;
    Battle::UpdatePresentation();
    ASSERT_EQ(s_effectInstances.size(), 1u);
    (void)Eval("AddBuffDisplay(1, 'Icon', 'Text', 2)");
    (void)Eval("PopupNumber(2)");
    (void)Eval("StatusText('Hi')");
    (void)Eval("TutorialText('Tip')");
    // One update towards 0 takes the speed factor below 1, so the 1.0 expected after the unload
    // shows a reset.
    r.targetTimeScale = 0.0f;
    Battle::UpdatePresentation();
    Battle::UnloadArena();
    const BattlePresentation& p = Battle::GetPresentation();
    EXPECT_EQ(p.buffs[0].Count(), 0u);
    EXPECT_EQ(p.popupNumbers.Count(), 0u);
    EXPECT_STREQ(p.statusText, "");
    EXPECT_STREQ(p.tutorialText.CStr(), "");
    EXPECT_EQ(p.markerSlot, -1);
    EXPECT_TRUE(p.markerEffect.IsEmpty());
    EXPECT_EQ(EffectManager::Get()->GetInstance(s_effectInstances[0]->handle), nullptr) << "stopped at once";
    EXPECT_EQ(p.actorSounds.Count(), 0u);
    EXPECT_EQ(p.simulationSpeedFactor, 1.0f);
}

TEST_F(BattlePresentationTest, HudShowsStatesHealthBarsAndMenuLabels)
{
    Battle::Record& r = Battle::Edit();
    // The range runs past both ends of the visible states: -1, 0, 1 and 9 hide the HUD, 2 to 8
    // show it.
    for (s32 state = -1; state <= 9; ++state)
    {
        r.state = state;
        Update();
        EXPECT_EQ(Var("HUDVisible")->boolean, state >= 2 && state <= 8) << state;
    }
    r.state = Battle::kStateChooseAction;
    Update();
    EXPECT_EQ(Element("HealthBarNames", 0)->string, "*CHAR002TEXT") << "a DastroCompanion source";
    EXPECT_EQ(Element("HealthBarPictures", 0)->string, "DastroCompanion");
    EXPECT_EQ(Element("HealthBarNames", 3)->string, "*CHAR001TEXT");
    EXPECT_EQ(Element("HealthBarMaxHealth", 3)->number, 30.0);
    EXPECT_EQ(Element("HealthBarLevels", 3)->number, 4.0);
    // Slots keep their index: slot 2 is shown although slot 1 before it is empty.
    EXPECT_TRUE(Element("HealthBarVisible", 2)->boolean);
    EXPECT_FALSE(Element("HealthBarVisible", 1)->boolean) << "an empty party slot";
    EXPECT_EQ(Element("BattleEnemyTypes", 3)->string, "magic");
    EXPECT_EQ(Var("BattleActiveActorStrongType")->string, "monster");

    // A maximum of 0 shows an empty bar instead of dividing by it.
    m_ogre->SetMaxHitPoints(0);
    Update();
    EXPECT_EQ(Element("HealthBarFractions", 3)->number, 0.0);

    // The hero has one text pair: its attack label, and no special label.
    EXPECT_EQ(Var("BattleMenuLabel0")->string, "");
    EXPECT_EQ(Var("BattleMenuLabel1")->string, "Swing");
    EXPECT_EQ(Var("BattleMenuLabel2")->string, "*UTXT008TEXT");
    // With no current actor the menu falls back to its general labels, so "Swing" becomes "Attack"
    // and the empty label 0 becomes "Special".
    r.currentActor = -1;
    Battle::Edit().menuItemsShown[3] = false;
    Update();
    EXPECT_EQ(Var("BattleMenuLabel0")->string, "Special");
    EXPECT_EQ(Var("BattleMenuLabel1")->string, "Attack");
    EXPECT_EQ(Var("BattleMenuLabel3")->string, "");
    EXPECT_FALSE(Var("BattleCanRunAway")->boolean);
}

TEST_F(BattlePresentationTest, HudEmptiesItsQueuesAndListsTheBuffs)
{
    (void)Eval("PopupNumber(4)");
    (void)Eval("PopupNumber(4)");
    (void)Eval("ActivateItem(1)");
    (void)Eval("AddBuffDisplay(2, 'IconA', 'TextA', 2)");
    (void)Eval("AddBuffDisplay(2, 'IconB', 'TextB', 5)");
    Update();
    // Equal requests are not merged: both calls arrive, and the script's 4 reaches the movie as 3,
    // one less.
    ASSERT_EQ(Size("BattlePopupNumbers"), 2u);
    EXPECT_EQ(Element("BattlePopupNumbers", 0)->number, 3.0);
    EXPECT_EQ(Element("BattlePopupNumbers", 1)->number, 3.0);
    EXPECT_EQ(Battle::GetPresentation().popupNumbers.Count(), 0u);
    ASSERT_EQ(Size("BattleEffectsActor2"), 6u);
    // Each buff takes three entries in a row, icon, text and number, so two buffs give six. The
    // null entries mark the numbers at 2 and 5, which are not compared as strings.
    const char* const texts[] = {"IconA", "TextA", nullptr, "IconB", "TextB", nullptr};
    for (size_t i = 0; i < 6; ++i)
        if (texts[i] != nullptr)
        {
            EXPECT_EQ(Element("BattleEffectsActor2", i)->string, texts[i]) << i;
        }
    EXPECT_EQ(Element("BattleEffectsActor2", 5)->number, 5.0);
    EXPECT_FALSE(Var("BattleEffectsActor1")->boolean) << "an empty list stays false";
    // The local player has no inventory here: the stamp queue waits for one.
    EXPECT_EQ(Var("BattleActorsTriggerStamp"), nullptr);
}

TEST_F(BattlePresentationTest, HudStampsEmptyIntoTheMovieWithAnInventory)
{
    const char* const stampPlayer = "Prototype StampPlayer : BaseEntity { Add CoTransform {}; Add CoInventory {}; };";
    ASSERT_TRUE(RTTIPrototype::ParseText(u32(std::strlen(stampPlayer)), m_defined, stampPlayer, false, "stamp.proto"));
    Entity* player = Prototype::CreateEntity(m_manager->GetWorld(0), RTTIPrototype::FindByName("StampPlayer"),
                                             DomainManager::GetKnownDomain(kKD_Player), true, vec3(), quat(), 1.0f);
    // The player needs its inventory before the update, because without one the stamps stay
    // queued.
    m_rules->SetPlayerEntity(0, player);
    (void)Eval("ActivateItem(1)");
    (void)Eval("ActivateItem(3)");
    Update();
    ASSERT_EQ(Size("BattleActorsTriggerStamp"), 2u);
    // The second stamp comes from ActivateItem(3) and is also one less than the script's number.
    EXPECT_EQ(Element("BattleActorsTriggerStamp", 1)->number, 2.0);
    EXPECT_EQ(Battle::Get().battleStamps.Count(), 0u);
}

TEST_F(BattlePresentationTest, HudPlacesButtonsAtTheHeadOrThePositionAndShowsVictoryLate)
{
    Update();
    // The test camera maps world x, y to device x, y: (-4, 0) is off the canvas's left edge.
    EXPECT_EQ(Var("ButtonMapScreenXCenter")->number, (-4.0 * 0.5 + 0.5) * 1280.0) << "no joint: the position";
    EXPECT_EQ(Var("ButtonMapScreenYCenter")->number, 360.0);
    m_body.skeletal.insert(m_hero->GetOwner());
    m_body.heads.insert(m_hero->GetOwner());
    Update();
    // Device y grows downwards while world y grows upwards, hence the subtraction: a head at 2.5
    // gives -0.75 * 720 = -540.
    EXPECT_EQ(Var("ButtonMapScreenYCenter")->number, (0.5 - 2.5 * 0.5) * 720.0) << "the head joint";
    EXPECT_EQ(Element("BattleActorsScreenPosY", 3)->number, (0.5 - 9.0 * 0.5) * 720.0) << "the UI target offset";
    // An actor that cannot be placed is put one full canvas width left of the edge, and a missing
    // camera gives the same value.
    EXPECT_EQ(Element("BattleActorsScreenPosX", 1)->number, -1280.0) << "an empty slot";
    s_hasCamera = false;
    Update();
    EXPECT_EQ(Element("BattleActorsScreenPosX", 3)->number, -1280.0) << "no camera";

    Battle::Record& r = Battle::Edit();
    r.state = Battle::kStateVictory;
    r.timeInState = 0.2;
    Update();
    EXPECT_FALSE(Var("BattleShowVictory")->boolean);
    // The delay ends between 0.2 and 0.3 seconds. Pausing at 0.3 first leaves the pause as the
    // only difference between the hidden and the shown result.
    r.timeInState = 0.3;
    r.paused = true;
    Update();
    EXPECT_FALSE(Var("BattleShowVictory")->boolean) << "not while paused";
    r.paused = false;
    Update();
    EXPECT_TRUE(Var("BattleShowVictory")->boolean);
    EXPECT_FALSE(Var("BattleShowDefeat")->boolean);
}
} // namespace
