// The audio manager's per-frame work beside OpenAL Soft on a loopback device. Ours: 256 looping
// positioned sounds moved each frame, one audio sub-tick (ducking, instance upkeep, retrigger
// timers, reverb blend) and the 192-channel distance pass, over the sound kit stand-in, which
// mixes nothing. The peer: 256 positioned sources moved each frame and 1/30 s rendered. And one
// 3D start, ours beside alSourcePlay. Pairs of timed stretches alternate; the counter "ratio" is
// ours over the peer's median.

#include "audio/Audio.h"
#include "audio/SoundProperties.h"
#include "platform/sound/SoundKit.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace
{
constexpr int kSources = 256;
constexpr int kRate = 48000;
// 48000 / 30 = 1600 sample frames, the peer's share of work for one frame.
constexpr int kFrameSamples = kRate / 30;

// Time in milliseconds as the sound kit sees it. It moves only when a benchmark adds to it, so
// timers depend on the number of updates and not on how fast the machine runs. It is not reset
// between benchmarks.
std::uint64_t s_nowMs = 1000;
std::uint64_t Clock(void*) { return s_nowMs; }

// Serves the one project from memory: a path that contains B/B.fev gets the text below, and every
// other path fails. The event is named Loop to match the cue name that StartAudio interns.
bool ReadProject(const char* path, std::string& out, void*)
{
    if (std::string(path).find("B/B.fev") == std::string::npos)
        return false;
    out = "project B\ncategory Master 1.0\ngroup G\nevent G/Loop length 1000 loop 3d limit 1024\n";
    return true;
}

AudioProgrammerReport s_report;
const AudioProgrammerReport* Report(const char*, void**) { return &s_report; }
// Nothing to free: Report hands out a pointer to a static object.
void NoRelease(void*) {}

// Audio up over the stand-in with one looping 3D cue.
bool StartAudio()
{
    SoundKit::SetClock(&Clock, nullptr);
    SoundKit::GetSwitches().recordCalls = false; // the stand-in's inspection log is no part of the work
    Audio::SetReportSource(&Report, &NoRelease);
    SoundProperties& loop = s_report.Events[s_report.Events.AddDefault()];
    loop.Id = 0;
    loop.Is3D = true;
    loop.Loops = true;
    loop.Name_ = Name::Intern("Loop");
    AudioSettings settings;
    settings.soundMemoryMB = 1;
    settings.virtualChannels = 192;
    settings.distantLowpass = 1;
    settings.enableNear2DBlend = 1;
    Audio::SetSettings(settings);
    Audio::Init();
    // The hook must be in place before LoadProject, which names the project B that ReadProject
    // answers for.
    SoundKit::SetReadFileHook(&ReadProject, nullptr);
    return Audio::LoadProject("B");
}

// Owns the peer's device, context, buffer and sources. Open may stop at any step, and the
// destructor then releases what the members record as created.
struct OpenAL
{
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    ALuint buffer = 0;
    ALuint sources[kSources] = {};
    // Sources set up so far; the destructor deletes just this many from the front of the array.
    int sourceCount = 0;
    LPALCRENDERSAMPLESSOFT render = nullptr;
    // Interleaved stereo: 1600 frames times 2 channels is 3200 floats.
    std::vector<float> out = std::vector<float>(size_t(kFrameSamples) * 2);

    bool Open()
    {
        // The loopback calls belong to an extension, so they are fetched by name and may be null.
        auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        if (!open || !render || !(device = open(nullptr)))
            return false;
        // Key and value pairs closed by a 0. Stereo float at kRate has to agree with the layout of
        // out, because render writes straight into it. The source hint asks for 256 + 16 = 272
        // mono sources.
        const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                     ALC_FREQUENCY, kRate, ALC_MONO_SOURCES, kSources + 16, 0};
        context = alcCreateContext(device, attributes);
        if (!context || !alcMakeContextCurrent(context))
            return false;
        // One second of a mono sine. A step of 0.05 radians per sample is about 382 Hz at 48000,
        // and the peak of 8000 fits a short. Mono matters: OpenAL does not position multichannel
        // buffers by default.
        std::vector<short> wave(kRate);
        for (int i = 0; i < kRate; ++i)
            wave[size_t(i)] = short(8000.0 * std::sin(i * 0.05));
        alGenBuffers(1, &buffer);
        alBufferData(buffer, AL_FORMAT_MONO16, wave.data(), ALsizei(wave.size() * sizeof(short)), kRate);
        for (ALuint& source : sources)
        {
            alGenSources(1, &source);
            // OpenAL keeps the first error until it is read, so a failure in the buffer calls
            // above also ends the loop here, at the first source.
            if (alGetError() != AL_NO_ERROR)
                break;
            alSourcei(source, AL_BUFFER, ALint(buffer));
            alSourcei(source, AL_LOOPING, AL_TRUE);
            ++sourceCount;
        }
        return sourceCount == kSources;
    }
    ~OpenAL()
    {
        // The order counts: a buffer cannot be deleted while a source still uses it, both need the
        // context current, and the context must go before its device is closed.
        if (sourceCount)
            alDeleteSources(sourceCount, sources);
        if (buffer)
            alDeleteBuffers(1, &buffer);
        alcMakeContextCurrent(nullptr);
        if (context)
            alcDestroyContext(context);
        if (device)
            alcCloseDevice(device);
    }
};

float Wobble(int i, int frame) { return 20.0f * std::sin(0.1f * float(i + frame)); }

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Reorders the values and must not be given an empty list. With an even count it takes the upper
// of the middle two: 1, 2, 3, 4 gives 3.
double Median(std::vector<double>& values)
{
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

void BM_AudioFrameOverOpenAL(benchmark::State& state)
{
    OpenAL peer;
    if (!StartAudio() || !peer.Open())
    {
        state.SkipWithError("audio or OpenAL loopback did not start");
        return;
    }
    const SoundCue cue(Name::Intern("Loop"));
    std::vector<SoundHandle> ours;
    for (int i = 0; i < kSources; ++i)
        ours.push_back(Audio::PlaySound3D(cue, -1, vec3{float(i), 0.0f, 5.0f}, true, nullptr));
    // Started before any timing, so every render below has all 256 looping sources to mix.
    for (ALuint source : peer.sources)
        alSourcePlay(source);
    constexpr int kFrames = 16;
    int frame = 0;
    std::vector<double> ratios;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        // The frame number runs on through both stretches: ours takes frames 0 to 15, the peer 16
        // to 31, ours 32 to 47.
        for (int f = 0; f < kFrames; ++f, ++frame)
        {
            // The handle is resolved anew each frame, as part of the timed work, and a sound that
            // no longer resolves is skipped.
            for (int i = 0; i < kSources; ++i)
                if (SoundInstance* instance = ours[size_t(i)].Resolve())
                    instance->SetPosition(vec3{Wobble(i, frame), 0.0f, 5.0f});
            // The clock moves by the same 34 ms that Update is told, so the two views of time stay
            // in step.
            s_nowMs += 34;
            Audio::Update(0.034f);
        }
        const double oursTime = Seconds(start);
        start = std::chrono::steady_clock::now();
        for (int f = 0; f < kFrames; ++f, ++frame)
        {
            for (int i = 0; i < kSources; ++i)
                alSource3f(peer.sources[i], AL_POSITION, Wobble(i, frame), 0.0f, 5.0f);
            // A loopback device mixes only when asked, so the mixing cost falls inside this
            // stretch.
            peer.render(peer.device, peer.out.data(), kFrameSamples);
        }
        benchmark::DoNotOptimize(peer.out.data());
        ratios.push_back(oursTime / Seconds(start));
    }
    state.counters["ratio"] = Median(ratios);
    Audio::Shutdown();
}

void BM_PlaySound3DOverAlSourcePlay(benchmark::State& state)
{
    OpenAL peer;
    if (!StartAudio() || !peer.Open())
    {
        state.SkipWithError("audio or OpenAL loopback did not start");
        return;
    }
    const SoundCue cue(Name::Intern("Loop"));
    // Sized up front so that the timed loop only assigns handles and never grows the vector.
    std::vector<SoundHandle> started(kSources);
    std::vector<double> ratios;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kSources; ++i)
            started[size_t(i)] = Audio::PlaySound3D(cue, -1, vec3{float(i), 0.0f, 5.0f}, false, nullptr);
        const double oursTime = Seconds(start);
        start = std::chrono::steady_clock::now();
        for (ALuint source : peer.sources)
            alSourcePlay(source);
        ratios.push_back(oursTime / Seconds(start));
        // Untimed: everything stopped and cleared away for the next round.
        Audio::StopAllSounds();
        // Three updates carry the clock 102 ms past the stop.
        for (int f = 0; f < 3; ++f)
        {
            s_nowMs += 34;
            Audio::Update(0.034f);
        }
        // Without this the next alSourcePlay would restart sources that are still playing instead
        // of starting stopped ones.
        alSourceStopv(kSources, peer.sources);
    }
    state.counters["ratio"] = Median(ratios);
    Audio::Shutdown();
}
} // namespace

BENCHMARK(BM_AudioFrameOverOpenAL)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlaySound3DOverAlSourcePlay)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
