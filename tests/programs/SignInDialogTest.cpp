// The sign-in dialog is one dialog: the session layer's prompt (a host type the profile may not use),
// through the hook that the game's profile registers as the program assembles it, and the profile's
// message (a save operation without local sign-in, the script's IsSignedIn) both show the sign-in
// title over the text that the profile restarts, one button and no time-out.

#include "tests/ui/UiFixture.h"

#include "game/profile/ModalDialog.h"
#include "game/profile/ProfileSaves.h"
#include "net/game/GameProfile.h"
#include "ui/localization/SystemLineCodes.h"

#include <string>

namespace
{
class SignInDialogTest : public UiFixture
{
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        SystemLineCodes::Register();
        Add("StringTable", "Strings/Main_enUS",
            StringTableText({{"LC_SIGN_IN", "Sign in", ""},
                             {"LC_RESTART", "Sign in and start again", ""},
                             {"LC_PC_ERROR", "Could not sign in", ""}}));
        Add("Story", "StringTable/Hallowrun", StoryText({{"kLANG_enUS", {"Strings/Main_enUS"}, {}}}));
        Add("SystemLineCodes", "StringTable/System",
            "SystemLineCodes { IDMapping = { kLC_TitleSignIn = \"LC_SIGN_IN\"; kLC_ProfileRestart = \"LC_RESTART\"; "
            "kLC_ErrorSignInPC = \"LC_PC_ERROR\"; }; }");
        Manager().SetBaseStory(RsRef<Story>(Handle("StringTable/Hallowrun")));
        Manager().SelectLanguage(Languages::kLANG_enUS);
        ProfileSaves::Register();
        ModalDialogs::Clear(true);
    }
    void TearDown() override
    {
        ModalDialogs::Clear(true);
        GameProfile::SetSavesFactory(nullptr);
        GameProfile::SetRecentMatchHook(nullptr);
        GameProfile::SetSignInPromptHook(nullptr);
        SystemLineCodes::Forget();
        UiFixture::TearDown();
    }
};

std::u16string Text(const WString& text)
{
    return text.CStr() != nullptr ? std::u16string(text.CStr()) : std::u16string();
}

TEST_F(SignInDialogTest, ThePromptAndTheMessageAreTheSignInDialog)
{
    for (void (*show)() : {&GameProfile::ShowSignInPrompt, &ShowSignInMessage})
    {
        ModalDialogs::Clear(true);
        show();
        ASSERT_EQ(ModalDialogs::GetCount(), 1u);
        const ModalDialog shown = ModalDialogs::GetNewest();
        EXPECT_EQ(Text(shown.title), u"Sign in");
        EXPECT_EQ(Text(shown.body), u"Sign in and start again");
        EXPECT_EQ(shown.buttonSet, 1);
        EXPECT_EQ(shown.timeout, -1.0f);
        EXPECT_EQ(shown.callback, nullptr);
    }
}
} // namespace
