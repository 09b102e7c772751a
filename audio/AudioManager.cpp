/*
 * Keeps a running flag and a clock in one process-wide manager, which a thin layer object exposes
 * to the application frame; settings must arrive before Init reads them.
 */
#include "audio/AudioManager.h"

#include "app/AppLayers.h"

AudioManager& AudioManager::Get()
{
    static AudioManager s_manager;
    return s_manager;
}

void AudioManager::Init()
{
    m_running = m_settings.enabled != 0;
}

void AudioManager::Update(float dt)
{
    if (m_running)
        m_time += dt;
}

void AudioManager::Shutdown()
{
    // The settings return to their defaults, so SetSettings must come before another Init; m_time
    // keeps its total.
    m_running = false;
    m_settings = AudioSettings();
}

namespace
{
class AudioLayer final : public AppAudioLayer
{
public:
    void SetSettings(const AudioSettings& settings) override { AudioManager::Get().SetSettings(settings); }
    void Init() override { AudioManager::Get().Init(); }
    void Update(float dt) override { AudioManager::Get().Update(dt); }
    void Shutdown() override { AudioManager::Get().Shutdown(); }
};
} // namespace

void RegisterAudioLayer()
{
    static AudioLayer s_layer;
    AppLayers::Get().audio = &s_layer;
}
