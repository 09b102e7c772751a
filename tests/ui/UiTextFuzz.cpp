// Feeds arbitrary text to the readers of the localisation and Flash resources (string tables,
// stories, character maps, system line codes, Flash configurations and screens): whatever the
// text, reading must end, stay inside the text, leave the lines of a string table in order with
// one entry per line code, and leak nothing.

#include "reflection/TextInputDataStream.h"
#include "resources/RsObjectManager.h"
#include "ui/flash/DUIMovie.h"
#include "ui/flash/FlashConfig.h"
#include "ui/localization/LocalizationResources.h"
#include "ui/localization/SystemLineCodes.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
template <class T>
T* ReadAs(const std::string& text)
{
    TextInputDataStream in(text.c_str(), int(text.size()));
    void* object = nullptr;
    if (!RsReadObject<T>(&object, in))
    {
        delete static_cast<T*>(object);
        return nullptr;
    }
    return static_cast<T*>(object);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool s_registered = []
    {
        LocalizationResources::RegisterTypes();
        SystemLineCodes::Register();
        DUIMovie::Register();
        FlashConfig::Register();
        return true;
    }();
    (void)s_registered;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (StringTable* table = ReadAs<StringTable>(text))
    {
        for (u32 i = 1; i < table->lines.Count(); ++i)
            if (!LineCodeLess()(table->lines[i - 1].first, table->lines[i].first))
                std::abort(); // out of order, or two entries of one line code
        delete table;
    }
    delete ReadAs<Story>(text);
    delete ReadAs<CharacterNames>(text);
    delete ReadAs<SystemLineCodes>(text);
    delete ReadAs<FlashConfig>(text);
    delete ReadAs<DUIMovie>(text);
    return 0;
}
