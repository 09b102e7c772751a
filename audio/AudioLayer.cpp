#include "app/AppLayers.h"
#include "audio/Audio.h"
#include "audio/SoundProperties.h"

namespace
{
// The audio manager as the application frame reaches it.
class AudioLayer final : public AppAudioLayer
{
public:
    void SetSettings(const AudioSettings& settings) override { Audio::SetSettings(settings); }
    void Init() override { Audio::Init(); }
    void ApplySettings(const AppSettings& settings) override { Audio::ApplyStartupSettings(settings); }
    void Update(float dt) override { Audio::Update(dt); }
    void Shutdown() override { Audio::Shutdown(); }
};
} // namespace

void RegisterAudioLayer()
{
    static AudioLayer s_layer;
    AppLayers::Get().audio = &s_layer;
    AppLayers::Get().AddTypeRegistration(&AudioProgrammerReport::RegisterResourceType);
}
