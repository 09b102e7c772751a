#include "audio/Audio.h"

#include "audio/AudioState.h"
#include "core/MathUtil.h"
#include "platform/sound/SoundKit.h"

#include <chrono>

// The voice stream cache: voice lines opened from their voice banks one sub-sound at a time and
// kept under a byte budget, least recently used first out once idle for their length plus 1 s.
namespace
{
struct VoiceCacheEntry
{
    SoundKit::Sound* sound = nullptr;
    u32 size = 0;
    u32 lastUse = 0;
};

struct PendingMarkers
{
    SoundKit::Sound* sound = nullptr;
    u32 first = 0;
    u32 count = 0;
    u32 added = 0; // points the sound already has: a retry goes on from there
};

struct VoiceData
{
    Array<Audio::VoiceLineEntry> lines{MemoryTag::Sound};
    Array<String> banks{MemoryTag::Sound};
    Array<u16> markers{MemoryTag::Sound};
    HashTable<u32, VoiceCacheEntry> cache{MemoryTag::Sound};
    Array<PendingMarkers> pending{MemoryTag::Sound};
    u32 bytesInUse = 0;
};

VoiceData& Voice()
{
    static VoiceData s_voice;
    return s_voice;
}

u32 TickCount()
{
    return u32(SoundKit::NowMs());
}

float LineSeconds(u32 line)
{
    const VoiceData& v = Voice();
    return line < v.lines.Count() ? HalfToFloat(v.lines[line].lengthHalf) : 0.0f;
}

u32 EstimateSize(u32 line)
{
    return line < Voice().lines.Count() ? u32(LineSeconds(line) * 15360.0f) : 0u;
}

bool EvictOne()
{
    VoiceData& v = Voice();
    const VoiceCacheEntry* chosen = nullptr;
    u32 chosenLine = 0;
    for (const auto& entry : v.cache)
    {
        const bool inTable = entry.key < v.lines.Count();
        const u32 idle = TickCount() - entry.value.lastUse;
        const bool candidate = !inTable || idle > u32((LineSeconds(entry.key) + 1.0f) * 1000.0f);
        if (candidate && (!chosen || entry.value.lastUse < chosen->lastUse))
        {
            chosen = &entry.value;
            chosenLine = entry.key;
        }
    }
    if (!chosen || chosen->sound->release() != SoundKit::kOk)
        return false;
    for (u32 i = 0; i < v.pending.Count(); ++i)
        if (v.pending[i].sound == chosen->sound)
        {
            v.pending.RemoveAt(i);
            break;
        }
    if (chosenLine < v.lines.Count())
        v.bytesInUse -= EstimateSize(chosenLine);
    v.cache.Remove(chosenLine);
    return true;
}

SoundKit::Sound* Acquire(u32 line, const SoundProperties& properties)
{
    AudioState& s = Audio::State();
    VoiceData& v = Voice();
    if (VoiceCacheEntry* entry = v.cache.Find(line))
    {
        entry->lastUse = TickCount();
        return entry->sound;
    }
    const u32 size = EstimateSize(line);
    if (size == 0)
        return nullptr;
    if (v.bytesInUse > s.voiceTrim - size)
        EvictOne();
    if (u64(v.bytesInUse) + size > s.voiceBudget || line >= v.lines.Count() || !s.kit)
        return nullptr;
    const Audio::VoiceLineEntry& entry = v.lines[line];
    if (entry.bank >= v.banks.Count())
        return nullptr;
    SoundKit::System* system = nullptr;
    if (s.kit->getSystemObject(&system) != SoundKit::kOk)
        return nullptr;
    const int wave = entry.subSound;
    SoundKit::CreateSoundInfo info;
    info.numSubSounds = 1;
    info.inclusionList = &wave;
    info.inclusionListCount = 1;
    info.suggestedSoundType = 7;
    const unsigned mode = !properties.Is3D ? 0x8010249u : properties.HeadRelative ? 0x8050251u : 0x8090251u;
    SoundKit::Sound* sound = nullptr;
    if (system->createSound(v.banks[entry.bank].CStr(), mode, &info, &sound) != SoundKit::kOk)
        return nullptr;
    const u32 count = entry.marker & 0xF;
    const u32 first = entry.marker >> 4;
    if (count != 0 && count % 2 == 0 && first + count - 1 < v.markers.Count())
        v.pending.Add(PendingMarkers{sound, first, count});
    v.cache.Set(line, VoiceCacheEntry{sound, size, TickCount()});
    v.bytesInUse += size;
    return sound;
}

void ClearCache()
{
    VoiceData& v = Voice();
    for (auto& entry : v.cache)
        entry.value.sound->release();
    v.cache.Clear();
    v.pending.Resize(0);
    v.bytesInUse = 0;
}
} // namespace

namespace Audio
{
void SetVoiceData(const Array<VoiceLineEntry>& lines, const Array<String>& banks, const Array<u16>& markers)
{
    VoiceData& v = Voice();
    v.lines = lines;
    v.banks = banks;
    v.markers = markers;
}

bool OpenVoiceLine(LineCode line, const SoundProperties& properties)
{
    const u32 index = u32(line.GetCode());
    return State().voiceBudget != 0 && index < Voice().lines.Count() && Acquire(index, properties) != nullptr;
}

SoundKit::Sound* GetVoiceSubSound(LineCode line)
{
    VoiceCacheEntry* entry = Voice().cache.Find(u32(line.GetCode()));
    SoundKit::Sound* sub = nullptr;
    return entry && entry->sound->getSubSound(0, &sub) == SoundKit::kOk ? sub : nullptr;
}

void UpdateVoiceCache()
{
    VoiceData& v = Voice();
    if (v.bytesInUse > State().voiceTrim)
        EvictOne();
    for (u32 i = 0; i < v.pending.Count();)
    {
        PendingMarkers& record = v.pending[i];
        SoundKit::Sound* sub = nullptr;
        bool done = record.sound->getSubSound(0, &sub) == SoundKit::kOk;
        while (done && record.added < record.count)
        {
            done = sub->addSyncPoint(u32(v.markers[record.first + record.added]) * 2u, 1, nullptr, nullptr) ==
                   SoundKit::kOk;
            record.added += done ? 1u : 0u;
        }
        if (!done)
        {
            ++i;
            continue;
        }
        v.pending.RemoveAtSwap(i);
    }
}

void ClearVoiceCache() { ClearCache(); }

u32 GetVoiceBytesInUse() { return Voice().bytesInUse; }

bool FlushVoice()
{
    AudioState& s = State();
    if (s.up)
    {
        ClearCache();
        s.activeVoiceStreams = 0;
        VoiceData& v = Voice();
        v.lines.Resize(0);
        v.banks.Resize(0);
    }
    ++s.voiceFlushes;
    return true;
}
} // namespace Audio
