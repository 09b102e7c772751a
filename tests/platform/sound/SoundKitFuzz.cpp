// Feeds arbitrary bytes to the sound kit stand-in's two readers, the project and the voice
// bank, as the data folder could hand them over. Whatever the text, reading must end, stay
// inside the text and either fail with a reason or yield records whose indices are in range.

#include "platform/sound/SoundKitFormats.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    SoundKit::Project project;
    std::string error;
    if (SoundKit::ReadProject(text, project, error))
    {
        for (const auto& event : project.events)
        {
            if (!event->group || event->lengthMs <= 0)
                std::abort();
            for (int point : event->syncPoints)
                if (point < 0 || point > event->lengthMs)
                    std::abort();
        }
    }
    else if (error.empty())
        std::abort();
    SoundKit::VoiceBank bank;
    error.clear();
    if (!SoundKit::ReadVoiceBank(text, bank, error) && error.empty())
        std::abort();
    return 0;
}
