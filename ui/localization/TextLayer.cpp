/*
 * Installs the text part of the application's start-up and shut-down: starting brings up the line
 * code manager and picks the language from the settings, and shutting down destroys the manager.
 * Registration also queues the system messages' type and adds the script functions.
 */
#include "ui/localization/TextLayer.h"

#include "app/AppLayers.h"
#include "app/AppSettings.h"
#include "resources/Rs_Mount.h"
#include "ui/localization/LineCodeManager.h"
#include "ui/localization/LocalizationScriptFunctions.h"
#include "ui/localization/SystemLineCodes.h"

namespace
{
class TextLayer final : public AppTextLayer
{
public:
    s32 Start(const AppSettings& settings) override
    {
        // An existing manager is reused, so a second Start does not create another; -1 reports a
        // failed creation.
        if (LineCodeManager::Get() == nullptr && !LineCodeManager::Create())
            return -1;
        LanguageStartup startup;
        startup.configuredLanguage = settings.languageIndex;
        startup.showLineCodes = settings.ShowLinecodes;
        startup.showLongestLanguage = settings.ShowLongestLanguage;
        startup.replaceLanguageWith = settings.ReplaceLanguageWith.CStr();
        startup.shrinkWrapLineCodes = settings.ShrinkWrapLinecodes;
        startup.mountLanguagePack = &Localization::SetLanguage;
        return ChooseStartupLanguage(*LineCodeManager::Get(), startup);
    }
    void Shutdown() override { LineCodeManager::Destroy(); }
};
} // namespace

void RegisterTextLayer()
{
    // Static because AppLayers keeps the bare address after this call returns.
    static TextLayer s_layer;
    AppLayers::Get().text = &s_layer;
    // The system messages' table is a resource of its own type, read by name when first asked for.
    AppLayers::Get().AddTypeRegistration(&SystemLineCodes::Register);
    LocalizationScript::RegisterFunctions();
}
