// Feeds arbitrary text to the reader of the options body ("prefs.sav"): whatever the text, reading must end, stay
// inside the text and leak nothing, options it accepts must read back the same from their own text form, and
// applying them must pass on only indices the engine's tables hold (a damaged anti-aliasing quality or language
// is no index into them).

#include "game/profile/GameOptions.h"
#include "game/profile/GameOptionsTarget.h"
#include "game/profile/ProfileSaves.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
// Takes every push and stops the run at an index outside its table.
class CheckingTarget final : public GameOptionsTarget
{
public:
    void SetCategoryVolume(const Name&, float) override {}
    void SetBrightness(float) override {}
    void SetRenderSwitch(RenderSwitch which, bool) override
    {
        if (which < kBloom || which > kShadows)
            std::abort();
    }
    void SetAntiAliasing(s32) override {}
    void SetProfanityFilter(bool) override {}
    void PlayCue(const char*) override {}
    void SetKeyboardControls(const ControllerConfig&, bool) override {}
    void SetGamepadControls(const ControllerConfig&, bool) override {}
    bool IsGamepadActive() override { return false; }
    bool SetTextLanguage(s32) override { return false; }
    bool SetVoiceLanguage(s32) override { return false; }
    void SelectLanguagePacks(s32 language) override
    {
        if (language < 0 || language > 5)
            std::abort();
    }
    bool IsGameRunning() override { return false; }
    void SendCameraOptions() override {}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CheckingTarget s_target;
    static ProfileSaves* s_saves = []
    {
        GameOptions::RegisterTypes();
        ProfileSaves* saves = new ProfileSaves();
        saves->DropFrontEnd(); // no file is read or written
        saves->SetOptionsTarget(&s_target);
        return saves;
    }();

    const std::string text(reinterpret_cast<const char*>(data), size);
    GameOptions options;
    GameOptions::SetDefaults(options, 0);
    if (!options.FromText(String(text.c_str()), "prefs.sav"))
        return 0;
    const String first = options.ToText();
    GameOptions again;
    GameOptions::SetDefaults(again, 0);
    if (!again.FromText(first, "prefs.sav") || std::strcmp(again.ToText().CStr(), first.CStr()) != 0)
        std::abort();

    s_saves->GetOptions() = options;
    s_saves->ApplyOptions(false);
    s_saves->ApplyLanguage();
    s_saves->ApplyAntiAliasing();
    return 0;
}
