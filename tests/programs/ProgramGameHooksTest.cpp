/*
 * Checks that the effect filter takes its gore and level limits from the options the active
 * profile has applied. The test installs ActiveProfileEffectOptions as the source and puts three
 * events to IsEventFiltered, first with no profile, then with one that is edited and applied. The
 * source and the active profile are global state, so both are set back to null at the end.
 */
#include "programs/ProgramGameHooks.h"

#include "effects/DecalEvent.h"
#include "effects/Effect.h"
#include "game/profile/GameOptionsTarget.h"
#include "game/profile/ProfileSaves.h"

#include <gtest/gtest.h>

namespace
{
// Applies reach nothing.
class QuietTarget final : public GameOptionsTarget
{
public:
    void SetCategoryVolume(const Name&, float) override {}
    void SetBrightness(float) override {}
    void SetRenderSwitch(RenderSwitch, bool) override {}
    void SetAntiAliasing(s32) override {}
    void SetProfanityFilter(bool) override {}
    void PlayCue(const char*) override {}
    void SetKeyboardControls(const ControllerConfig&, bool) override {}
    void SetGamepadControls(const ControllerConfig&, bool) override {}
    bool IsGamepadActive() override { return false; }
};

// The effects' filter follows the active profile's applied options (not the ones still being
// edited); without a profile nothing is filtered.
TEST(ProgramGameHooksTest, EffectsAreFilteredByTheActiveProfilesAppliedOptions)
{
    SetEffectOptionsSource(&ActiveProfileEffectOptions);
    DecalEvent gory;
    gory.GoreOnly = true;
    DecalEvent clean;
    clean.NoGoreOnly = true;
    DecalEvent rich;
    rich.MinEffectLevel = kEL_High;
    EXPECT_FALSE(IsEventFiltered(gory));
    EXPECT_FALSE(IsEventFiltered(rich));

    QuietTarget target;
    ProfileSaves saves;
    saves.SetOptionsTarget(&target);
    ProfileSaves::SetActive(&saves);
    EXPECT_FALSE(IsEventFiltered(gory));
    // Gore starts on in these options, so the event for gore-free play is dropped; applying Gore =
    // false swaps the two results.
    EXPECT_TRUE(IsEventFiltered(clean));
    saves.GetOptions().Gore = false;
    saves.GetOptions().MaxEffectLevel = kEL_Low;
    EXPECT_FALSE(IsEventFiltered(gory)); // not applied yet
    saves.ApplyOptions(false);
    EXPECT_TRUE(IsEventFiltered(gory));
    EXPECT_FALSE(IsEventFiltered(clean));
    EXPECT_TRUE(IsEventFiltered(rich));

    // saves is a local, so the global pointer to it must go before it does.
    ProfileSaves::SetActive(nullptr);
    SetEffectOptionsSource(nullptr);
}
} // namespace
