#pragma once

#include "app/AppSettings.h"

// The audio manager: the settings the application hands it and whether the sound system runs.
// No sound kit is attached yet.
class AudioManager final
{
public:
    static AudioManager& Get();

    void SetSettings(const AudioSettings& settings) { m_settings = settings; }
    const AudioSettings& GetSettings() const { return m_settings; }
    void Init();
    void Update(float dt);
    void Shutdown();
    bool IsRunning() const { return m_running; }

private:
    AudioSettings m_settings;
    bool m_running = false;
    double m_time = 0.0;
};

// Registers the audio manager with the application frame.
void RegisterAudioLayer();
