/*
 * Maps voice line codes to waves in sound banks and opens those waves on demand into a cache
 * bounded by an estimated byte count. BuildVoiceTable joins the lists of the projects' banks into
 * one table, from which Acquire opens a line and records its bleep markers as pending.
 * UpdateVoiceCache adds those markers once the sound is ready and trims the cache a little at each
 * call. Lines, banks, markers, cache and pending records share one VoiceData, and a sound's
 * pending record must go when the sound is released.
 */
#include "audio/Audio.h"

#include "audio/AudioState.h"
#include "audio/VoiceBankResources.h"
#include "core/Log.h"
#include "core/MathUtil.h"
#include "platform/sound/SoundKit.h"
#include "resources/File.h"
#include "ui/localization/LineCodeManager.h"

#include <cstdio>

#include <chrono>

// The voice stream cache: voice lines opened from their voice banks one sub-sound at a time and
// kept under a byte budget, least recently used first out once idle for their length plus 1 s.
namespace
{
// The cache owns the sound and releases it on eviction or clearing; lastUse is a millisecond tick.
struct VoiceCacheEntry
{
    SoundKit::Sound* sound = nullptr;
    u32 size = 0;
    u32 lastUse = 0;
};

// Markers still to be added to a cached sound, as a range in VoiceData's marker list. The sound is
// borrowed from the cache.
struct PendingMarkers
{
    SoundKit::Sound* sound = nullptr;
    u32 first = 0;
    u32 count = 0;
    u32 added = 0; // points the sound already has: a retry goes on from there
};

// lines is indexed by line code, and its entries refer to banks and markers by index, so the three
// lists are replaced together. bytesInUse is the sum of the cached lines' estimates.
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

// Wraps after about 49 days. Differences of two ticks are taken unsigned and stay right across one
// wrap.
u32 TickCount()
{
    return u32(SoundKit::NowMs());
}

float LineSeconds(u32 line)
{
    const VoiceData& v = Voice();
    return line < v.lines.Count() ? HalfToFloat(v.lines[line].lengthHalf) : 0.0f;
}

// Reckons 15360 bytes for a second of speech, so a 2 s line counts as 30720. Unknown lines and
// filler entries with no length give 0, which Acquire takes as nothing to open.
u32 EstimateSize(u32 line)
{
    return line < Voice().lines.Count() ? u32(LineSeconds(line) * 15360.0f) : 0u;
}

// Releases at most one sound per call and returns false when none is idle enough or the release
// fails.
bool EvictOne()
{
    VoiceData& v = Voice();
    const VoiceCacheEntry* chosen = nullptr;
    u32 chosenLine = 0;
    for (const auto& entry : v.cache)
    {
        const bool inTable = entry.key < v.lines.Count();
        const u32 idle = TickCount() - entry.value.lastUse;
        // A 2 s line becomes a candidate after more than 3000 ms without use, which leaves time
        // for it to play out. An entry whose line is no longer in the table qualifies at once.
        const bool candidate = !inTable || idle > u32((LineSeconds(entry.key) + 1.0f) * 1000.0f);
        if (candidate && (!chosen || entry.value.lastUse < chosen->lastUse))
        {
            chosen = &entry.value;
            chosenLine = entry.key;
        }
    }
    if (!chosen || chosen->sound->release() != SoundKit::kOk)
        return false;
    // The record points at the released sound, and UpdateVoiceCache would otherwise go on calling
    // it.
    for (u32 i = 0; i < v.pending.Count(); ++i)
        if (v.pending[i].sound == chosen->sound)
        {
            v.pending.RemoveAt(i);
            break;
        }
    if (chosenLine < v.lines.Count())
        v.bytesInUse -= EstimateSize(chosenLine);
    // Done last, because chosen points into this table.
    v.cache.Remove(chosenLine);
    return true;
}

SoundKit::Sound* Acquire(u32 line, const SoundProperties& properties)
{
    AudioState& s = Audio::State();
    VoiceData& v = Voice();
    // A hit refreshes the tick, which puts off eviction. The sound keeps the mode it was first
    // opened with, whatever the properties say now.
    if (VoiceCacheEntry* entry = v.cache.Find(line))
    {
        entry->lastUse = TickCount();
        return entry->sound;
    }
    const u32 size = EstimateSize(line);
    if (size == 0)
        return nullptr;
    // One eviction is tried and its result ignored; the budget test that follows decides.
    if (v.bytesInUse > s.voiceTrim - size)
        EvictOne();
    // Summed in 64 bits so that it cannot wrap. With a budget of 1000000 and 990000 in use, a line
    // of 30720 is refused.
    if (u64(v.bytesInUse) + size > s.voiceBudget || line >= v.lines.Count() || !s.kit)
        return nullptr;
    const Audio::VoiceLineEntry& entry = v.lines[line];
    if (entry.bank >= v.banks.Count())
        return nullptr;
    SoundKit::System* system = nullptr;
    if (s.kit->getSystemObject(&system) != SoundKit::kOk)
        return nullptr;
    // Just this wave of the bank is opened, which is why the line is later fetched as sub-sound 0.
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
    // The low 4 bits hold the count and the upper 12 the first point: 0x0234 means 4 points
    // starting at 35.
    const u32 count = entry.marker & 0xF;
    const u32 first = entry.marker >> 4;
    // Points work in pairs that open and close a bleep region, so an odd count is not used. The
    // points are queued, as the sound may still be opening.
    if (count != 0 && count % 2 == 0 && first + count - 1 < v.markers.Count())
        v.pending.Add(PendingMarkers{sound, first, count});
    v.cache.Set(line, VoiceCacheEntry{sound, size, TickCount()});
    v.bytesInUse += size;
    return sound;
}

// The two lists of a bank as resources; the token holds both rows plus one.
bool ResourceLists(const char* path, Audio::VoiceBankLists& lists, void** token)
{
    u32 waveRow = 0, markerRow = 0;
    void* waves = Audio::AcquireResourceByName(path, "AudioWavebankData", waveRow);
    void* markers = Audio::AcquireResourceByName(path, "AudioWavbankMarkers", markerRow);
    // Both lists or neither: if one is missing, the other is released here, since the caller gets
    // no token to do it with.
    if (!waves || !markers)
    {
        if (waves)
            Audio::ReleaseResourceRow(waveRow, "AudioWavebankData");
        if (markers)
            Audio::ReleaseResourceRow(markerRow, "AudioWavbankMarkers");
        return false;
    }
    lists.waves = static_cast<const AudioWavebankData*>(waves);
    lists.markers = static_cast<const AudioWavbankMarkers*>(markers);
    *token = reinterpret_cast<void*>((uptr(waveRow + 1) << 32) | uptr(markerRow + 1));
    return true;
}

// Takes the rows apart again: rows 4 and 9 were packed as 5 in the upper half and 10 in the lower.
void ReleaseResourceLists(void* token)
{
    const uptr rows = reinterpret_cast<uptr>(token);
    Audio::ReleaseResourceRow(u32(rows >> 32) - 1, "AudioWavebankData");
    Audio::ReleaseResourceRow(u32(rows & 0xFFFFFFFFu) - 1, "AudioWavbankMarkers");
}

// Source and release belong together, because the release must understand the tokens its source
// hands out.
Audio::VoiceListSource s_listSource = &ResourceLists;
Audio::VoiceListRelease s_listRelease = &ReleaseResourceLists;

// Why a bank's lists cannot describe it, or null when they can. The marker words' point indices
// are offset by `firstPoint`, the points already listed, and must still fit their 12 bits.
const char* CheckBankLists(const AudioWavebankData& waves, const AudioWavbankMarkers& markers, u32 firstPoint)
{
    if (waves.WavLengths.Count() != waves.WavNames.Count())
        return "its wave list has a length count other than its name count";
    if (markers.CueIndices.Count() != waves.WavNames.Count())
        return "its marker list has a word count other than its wave count";
    for (u16 word : markers.CueIndices)
    {
        // With 4090 points already listed, a word with first point 4 and count 4 would end at
        // 4098, past the 4096 that 12 bits can address, and the bank is refused. Words with a
        // count of 0 are not tested.
        const u32 count = word & 0xFu;
        const u32 first = u32(word >> 4) + firstPoint;
        if (count != 0 && (u32(word >> 4) + count > markers.CuePoints.Count() || first + count > 0x1000u))
            return "a marker word points past its points";
    }
    return nullptr;
}

// Appends one bank's waves to the table; the bank is the next one in the name list.
void AddBank(VoiceData& v, const char* bankPath, const AudioWavebankData& waves, const AudioWavbankMarkers& markers)
{
    // Bank number and point offset are read before the lists grow at the end. The lists must have
    // passed CheckBankLists, as the loop indexes all of them by the wave count.
    const u16 bank = u16(v.banks.Count());
    const u32 firstPoint = v.markers.Count();
    for (u32 i = 0; i < waves.WavNames.Count(); ++i)
    {
        const s32 code = waves.WavNames[i].GetCode();
        if (code < 0)
            continue;
        // Fills gaps with entries that have no bank: code 7 in a table of 5 adds entries 5, 6 and
        // 7, and the last is then overwritten.
        while (v.lines.Count() <= u32(code))
            v.lines.Add(Audio::VoiceLineEntry{0, 0, Audio::kNoVoiceBank, 0});
        const u16 word = markers.CueIndices[i];
        // With 10 points listed before, the word 0x0022 becomes 0x00C2: first point 2 + 10 = 12,
        // count still 2. A code that an earlier bank already filled is replaced.
        v.lines[u32(code)] = Audio::VoiceLineEntry{u16(i), u16((word & 0xFu) | u32((u32(word >> 4) + firstPoint) << 4)),
                                                   bank, FloatToHalf(waves.WavLengths[i])};
    }
    v.markers.AppendRange(markers.CuePoints.Data(), markers.CuePoints.Count());
    v.banks.Add(String(bankPath));
}

// Releases every cached sound regardless of idle time, and drops the pending records that point at
// them.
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
// Installs ready-made lists. Indices are not checked here; Acquire tests them when a line is
// opened.
void SetVoiceData(const Array<VoiceLineEntry>& lines, const Array<String>& banks, const Array<u16>& markers)
{
    VoiceData& v = Voice();
    v.lines = lines;
    v.banks = banks;
    v.markers = markers;
    State().voiceTablePending = false;
}

void BuildVoiceTable(const Array<String>& projects)
{
    VoiceData& v = Voice();
    v.lines.Resize(0);
    v.banks.Resize(0);
    v.markers.Resize(0);
    for (const String& project : projects)
    {
        char path[File::kMaxPath];
        std::snprintf(path, sizeof(path), "Audio/Soundbanks/%s/%s_%s", project.CStr(), project.CStr(), "Win");
        VoiceBankLists lists;
        void* token = nullptr;
        // A project whose lists cannot be had is logged and left out, and the remaining ones are
        // still added.
        if (!s_listSource(path, lists, &token))
        {
            Log::Get().Printf(kLogSound, kLogError, "voice bank of project %s left out: no wave and marker lists %s",
                              project.CStr(), path);
            continue;
        }
        if (const char* fault = CheckBankLists(*lists.waves, *lists.markers, v.markers.Count()))
            Log::Get().Printf(kLogSound, kLogError, "voice bank of project %s left out: %s (%s)", project.CStr(), fault,
                              path);
        else
        {
            char bankPath[File::kMaxPath];
            std::snprintf(bankPath, sizeof(bankPath), "%s%s/%s.fsb", State().mediaPath.CStr(), project.CStr(),
                          project.CStr());
            AddBank(v, bankPath, *lists.waves, *lists.markers);
        }
        // Comes after AddBank has copied what it needs, and also runs for a refused bank. A custom
        // source may have no release.
        if (s_listRelease)
            s_listRelease(token);
    }
    State().voiceTablePending = false;
}

// Returning early leaves voiceTablePending as it is, so the build can be tried again later.
void BuildPendingVoiceTable()
{
    const LineCodeManager* lines = LineCodeManager::Get();
    Array<String> projects(MemoryTag::Sound);
    if (!State().up || !lines || !lines->GetVoiceProjects(projects))
        return; // waits for the voice language
    BuildVoiceTable(projects);
}

// A null source brings back the built-in pair, and the release passed with it is ignored.
void SetVoiceListSource(VoiceListSource source, VoiceListRelease release)
{
    s_listSource = source ? source : &ResourceLists;
    s_listRelease = source ? release : &ReleaseResourceLists;
}

u32 GetVoiceLineCount()
{
    return Voice().lines.Count();
}

const VoiceLineEntry* FindVoiceLine(LineCode line)
{
    // A code of -1 turns into 4294967295, so the range test covers negative codes too.
    const u32 index = u32(line.GetCode());
    const VoiceData& v = Voice();
    return index < v.lines.Count() && v.lines[index].bank != kNoVoiceBank ? &v.lines[index] : nullptr;
}

// Leaves seconds untouched when the line is unknown.
bool FindVoiceLineLength(LineCode line, float& seconds)
{
    const VoiceLineEntry* entry = FindVoiceLine(line);
    if (entry)
        seconds = HalfToFloat(entry->lengthHalf);
    return entry != nullptr;
}

const Array<u16>& GetVoiceMarkers()
{
    return Voice().markers;
}
const Array<String>& GetVoiceBanks()
{
    return Voice().banks;
}

// A budget of 0 switches voice lines off. True means the sound is in the cache, though it may
// still be opening.
bool OpenVoiceLine(LineCode line, const SoundProperties& properties)
{
    const u32 index = u32(line.GetCode());
    return State().voiceBudget != 0 && index < Voice().lines.Count() && Acquire(index, properties) != nullptr;
}

// Looks in the cache without opening anything or refreshing the tick, so idle time counts from the
// last open.
SoundKit::Sound* GetVoiceSubSound(LineCode line)
{
    VoiceCacheEntry* entry = Voice().cache.Find(u32(line.GetCode()));
    SoundKit::Sound* sub = nullptr;
    return entry && entry->sound->getSubSound(0, &sub) == SoundKit::kOk ? sub : nullptr;
}

bool IsVoiceLineOpening(LineCode line)
{
    const VoiceCacheEntry* entry = Voice().cache.Find(u32(line.GetCode()));
    int state = SoundKit::kOpenReady;
    return entry && entry->sound->getOpenState(&state) == SoundKit::kOk && state == SoundKit::kOpenLoading;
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
        // Fails while the sub-sound cannot be had yet; the record then waits for the next call.
        bool done = record.sound->getSubSound(0, &sub) == SoundKit::kOk;
        while (done && record.added < record.count)
        {
            // Markers are stored in steps of 2 ms, so 750 means 1500 ms and a u16 reaches 131070
            // ms.
            done = sub->addSyncPoint(u32(v.markers[record.first + record.added]) * 2u, 1, nullptr, nullptr) ==
                   SoundKit::kOk;
            record.added += done ? 1u : 0u;
        }
        if (!done)
        {
            ++i;
            continue;
        }
        // The last record moves into this place, so the index stays and that one is visited next.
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
        // The cache is keyed by line code alone, so old sounds must go or the new language would
        // find them under the same codes.
        ClearCache();
        s.activeVoiceStreams = 0;
        VoiceData& v = Voice();
        v.lines.Resize(0);
        v.banks.Resize(0);
        v.markers.Resize(0);
        s.voiceTablePending = true; // filled again for the new voice language
    }
    // Counted even while the sound system is down, when the tables are left alone.
    ++s.voiceFlushes;
    return true;
}
} // namespace Audio
