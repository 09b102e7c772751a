/*
 * Turns requests for volume, ducking, reverb and filtering into calls on the sound kit, with
 * AudioState as the shared record. Volume, mute and pause changes go to the kit at once, whereas
 * ducks, reverb layers and filter envelopes are recorded first and take shape as UpdateDucking,
 * ApplyReverb and StepFilterEnvelopes run. FindCategory creates category entries on first use, and
 * ducking depends on those entries. PushDefaultReverb has to come before other reverb layers,
 * because index 0 of the stack is treated as the base of the blend.
 */
#include "audio/Audio.h"

#include "audio/AudioState.h"
#include "core/Memory.h"
#include "platform/sound/SoundKit.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

// Categories, ducking, the listener, the reverb blend and the category filters.
namespace
{
constexpr float kDefaultDuckRate = 2.5f;

// The kit's off preset, the neutral values of the bottom layer.
constexpr float kNeutralReverb[12] = {1.0f, 1.0f, 0.007f, 0.011f, -2602.0f, 200.0f,
                                      0.0f, 0.0f, -10000.0f, 0.0f,  5000.0f, 250.0f};

// The index order is a contract: kNeutralReverb and the unpacking in ApplyReverb use the same
// twelve positions, so a field moved here must move there too. Integer levels become floats so
// that they can be weighted.
void PresetValues(const SoundKit::ReverbProperties& p, float (&out)[12])
{
    const float values[12] = {p.decayTime,         p.decayHFRatio, p.reflectionsDelay, p.reverbDelay,
                              float(p.reflections), float(p.reverb), p.diffusion,       p.density,
                              float(p.roomHF),     float(p.roomLF), p.hfReference,      p.lfReference};
    std::copy(values, values + 12, out);
}

// Fails for an empty or unknown name, without a kit, or when the kit refuses the index; callers
// use the output only after success.
bool FindPreset(const Name& name, SoundKit::ReverbProperties& out)
{
    AudioState& s = Audio::State();
    const s32* index = name.IsEmpty() ? nullptr : s.reverbPresets.Find(name);
    return index && s.kit && s.kit->getReverbPresetByIndex(*index, &out, nullptr) == SoundKit::kOk;
}

// Indexed by SoundFilter: high-pass, low-pass, pitch, emphasis. The initial envelopes in
// AudioState repeat these values, so the two places must agree.
constexpr float kFilterNeutral[4] = {0.0f, 22000.0f, 0.0f, 1.0f};

// A null result tells the callers that the filter has no DSP list and works through categories
// instead, as pitch and emphasis do.
Array<SoundKit::DSP*>* FilterDsps(Audio::SoundFilter filter)
{
    AudioState& s = Audio::State();
    if (filter == Audio::SoundFilter::Highpass)
        return &s.highpass;
    return filter == Audio::SoundFilter::Lowpass ? &s.lowpass : nullptr;
}

void ApplyCategoryPitch(float octaves)
{
    for (const Name& name : Audio::State().pitchCategories)
        if (SoundCategory* category = Audio::FindCategory(name); category && category->kit)
            category->kit->setPitch(octaves, 1);
}

void ApplyCategoryEmphasis(float factor)
{
    for (const Name& name : Audio::State().emphasisCategories)
        if (SoundCategory* category = Audio::FindCategory(name))
        {
            // Stored in the category, so later volume, mute or duck changes keep the emphasis:
            // KitVolume multiplies it in. Pitch, by contrast, goes straight to the kit.
            category->factor = factor;
            Audio::PushCategoryVolume(*category);
        }
}

void ApplyFilterValue(Audio::SoundFilter filter, float value)
{
    if (Array<SoundKit::DSP*>* dsps = FilterDsps(filter))
    {
        if (Audio::IsUp())
            for (SoundKit::DSP* dsp : *dsps)
                dsp->setParameter(0, value);
    }
    else if (filter == Audio::SoundFilter::Pitch)
        ApplyCategoryPitch(value);
    else
        ApplyCategoryEmphasis(value);
}

// What a filter does when its envelope has come back to neutral.
void IdleFilter(Audio::SoundFilter filter)
{
    // StartFilterEnvelope lifts this bypass again. Pitch and emphasis have nothing to bypass, so
    // they are set to their neutral values, 0 octaves and a factor of 1.
    if (Array<SoundKit::DSP*>* dsps = FilterDsps(filter))
    {
        if (Audio::IsUp())
            for (SoundKit::DSP* dsp : *dsps)
                dsp->setBypass(true);
    }
    else if (filter == Audio::SoundFilter::Pitch)
        ApplyCategoryPitch(0.0f);
    else
        ApplyCategoryEmphasis(1.0f);
}

// Adds at the top of the stack, which ApplyReverb reads first. The layer is built inside a
// Memory::Alloc block, so it must be destroyed by hand and returned with Memory::Free, as
// RemoveReverbLayer does. Returns null when the allocation fails.
ReverbLayer* NewLayer(const Name& name, float weight, const float (&values)[12])
{
    AudioState& s = Audio::State();
    void* block = Memory::Alloc(sizeof(ReverbLayer), MemoryTag::Sound);
    if (!block)
        return nullptr;
    ReverbLayer* layer = new (block) ReverbLayer();
    layer->name = name;
    layer->weight = weight;
    std::copy(values, values + 12, layer->values);
    layer->slot = s.reverbHandles.Add(layer);
    s.reverbStack.Add(layer);
    return layer;
}
} // namespace

namespace Audio
{
// Looks in the table first, then asks the kit and caches what it finds. Cached entries are
// returned even while audio is down. Failed lookups are not cached, so an unknown name asks the
// kit again on the next call.
SoundCategory* FindCategory(const Name& name)
{
    AudioState& s = State();
    if (SoundCategory** found = s.categories.Find(name))
        return *found;
    if (!s.up || name.IsEmpty())
        return nullptr;
    SoundKit::EventCategory* kit = nullptr;
    if (s.kit->getCategory(name.Text(), &kit) != SoundKit::kOk)
        return nullptr;
    void* block = Memory::Alloc(sizeof(SoundCategory), MemoryTag::Sound);
    if (!block)
        return nullptr;
    SoundCategory* category = new (block) SoundCategory();
    category->name = name;
    category->kit = kit;
    // The project's own level becomes one factor of KitVolume instead of being overwritten. With
    // authored 0.8, volume 0.5 and duck 0.5 the kit receives 0.2.
    kit->getVolume(&category->authored);
    s.categories.Set(name, category);
    return category;
}

void PushCategoryVolume(SoundCategory& category)
{
    if (IsUp() && category.kit)
        category.kit->setVolume(category.KitVolume());
}

void SetCategoryVolume(const Name& name, float volume)
{
    SoundCategory* category = FindCategory(name);
    if (!category || category->volume == volume)
        return;
    category->volume = volume;
    PushCategoryVolume(*category);
}

void PauseCategory(const Name& name, bool paused)
{
    SoundCategory* category = FindCategory(name);
    if (!category || category->paused == paused)
        return;
    category->paused = paused;
    if (IsUp())
        category->kit->setPaused(paused);
}

void MuteCategory(const Name& name, bool muted)
{
    SoundCategory* category = FindCategory(name);
    if (!category || category->muted == muted)
        return;
    // Muting leaves the stored volume alone and only makes KitVolume return 0, so unmuting brings
    // back the current volume, including changes made meanwhile.
    category->muted = muted;
    PushCategoryVolume(*category);
}

bool IsCategoryMuted(const Name& name)
{
    // Reads the table directly, not through FindCategory, so a query creates no entry; an unknown
    // category counts as unmuted.
    SoundCategory** category = State().categories.Find(name);
    return category && (*category)->muted;
}

float GetCategoryDuck(const Name& name)
{
    SoundCategory** category = State().categories.Find(name);
    return category ? (*category)->duck : 1.0f;
}

// Only records the request; UpdateDucking moves the volumes. Categories and volumes pair up by
// index. A sustain of -1 holds the duck until ReleaseDuck receives the returned id.
s32 Duck(const Array<Name>& categories, const Array<float>& volumes, float sustain, float release)
{
    AudioState& s = State();
    // UpdateDucking walks the category table, so a name without an entry there would not be
    // ducked.
    for (const Name& name : categories)
        FindCategory(name);
    DuckRecord record;
    record.categories = categories;
    record.volumes = volumes;
    record.timer = sustain;
    record.releaseTime = release;
    record.rate = kDefaultDuckRate;
    if (release != -1.0f)
    {
        float lowest = 1.0f;
        for (float v : volumes)
            lowest = std::min(lowest, v);
        // The rate brings the deepest duck back to 1 within the release time: a lowest volume of
        // 0.25 and a release of 0.5 give 0.75 / 0.5 = 1.5. The default also avoids a division by
        // zero.
        record.rate = release > 0.0f ? (1.0f - lowest) / release : kDefaultDuckRate;
    }
    record.id = s.nextDuckId++;
    s.ducks.Add(record);
    return record.id;
}

// Drops the record at once, without a release phase; UpdateDucking then raises its categories back
// toward 1 unless other records name them. The caller's id becomes -1, so a second call does
// nothing.
void ReleaseDuck(s32& duckId)
{
    if (duckId == -1)
        return;
    Array<DuckRecord>& ducks = State().ducks;
    for (u32 i = 0; i < ducks.Count(); ++i)
        if (ducks[i].id == duckId)
        {
            ducks.RemoveAtSwap(i);
            break;
        }
    duckId = -1;
}

void UpdateDucking(float step)
{
    AudioState& s = State();
    HashTable<Name, float> target(MemoryTag::Sound);
    HashTable<Name, float> rate(MemoryTag::Sound);
    for (u32 i = 0; i < s.ducks.Count();)
    {
        DuckRecord& record = s.ducks[i];
        if (record.timer <= 0.0f && record.timer != -1.0f)
        {
            // The swap puts another record at this index, so i must not advance. A timer of -1 is
            // exempt because it marks a record that does not count down.
            s.ducks.RemoveAtSwap(i);
            continue;
        }
        for (u32 j = 0; j < record.categories.Count(); ++j)
        {
            const Name& name = record.categories[j];
            float* present = target.Find(name);
            if (!present && record.releasing)
            {
                target.Set(name, 1.0f);
                rate.Set(name, record.rate);
            }
            else
            {
                // The lowest volume wins: 0.5 and 0.3 on one category give 0.3. A category beyond
                // the end of the volumes asks for 1.
                const float wanted = j < record.volumes.Count() ? record.volumes[j] : 1.0f;
                target.Set(name, std::min(present ? *present : FLT_MAX, wanted));
            }
        }
        if (record.timer != -1.0f)
        {
            record.timer -= step;
            // A record whose sustain has run out stays for its release time, so that the recovery
            // can use its own rate.
            if (!record.releasing && record.timer < 0.0f)
            {
                record.releasing = true;
                record.timer = record.releaseTime;
            }
        }
        ++i;
    }
    for (auto& entry : s.categories)
    {
        SoundCategory& category = *entry.value;
        const float* wanted = target.Find(category.name);
        // A category that no record names heads back to 1, which is how a duck ends after its
        // record is gone.
        const float t = wanted ? *wanted : 1.0f;
        if (std::fabs(t - category.duck) <= 0.00001f)
            continue;
        const float* r = rate.Find(category.name);
        // Moves by at most rate times step and never past the target: at the default 2.5 and a
        // step of 0.1, a duck from 1 to 0.25 goes through 0.75 and 0.5.
        const float reach = (r ? *r : kDefaultDuckRate) * step;
        const float moved = t > category.duck ? std::min(t, category.duck + reach) : std::max(t, category.duck - reach);
        category.duck = std::clamp(moved, 0.0f, 1.0f);
        PushCategoryVolume(category);
    }
}

void SetListener(const vec3& position, const vec3& velocity, const vec3& forward, const vec3& up, const vec3& side)
{
    AudioState& s = State();
    // Stored even while audio is down, because TransformListenerRelative and GetListenerPosition
    // read this copy. The side vector stays here; the kit gets the other four.
    s.listenerPosition = position;
    s.listenerVelocity = velocity;
    s.listenerForward = forward;
    s.listenerUp = up;
    s.listenerSide = side;
    if (!s.up)
        return;
    const SoundKit::Vector p{position.x, position.y, position.z}, v{velocity.x, velocity.y, velocity.z};
    const SoundKit::Vector f{forward.x, forward.y, forward.z}, u{up.x, up.y, up.z};
    s.kit->set3DListenerAttributes(0, &p, &v, &f, &u);
}

vec3 TransformListenerRelative(const vec3& o)
{
    const AudioState& s = State();
    // The offset runs along side, up and forward in that order, then the position is added. With
    // the initial axes and the listener at the origin, (1, 2, 3) gives (-1, 2, 3), since side
    // starts as (-1, 0, 0).
    return vec3{o.x * s.listenerSide.x + o.y * s.listenerUp.x + o.z * s.listenerForward.x + s.listenerPosition.x,
                o.x * s.listenerSide.y + o.y * s.listenerUp.y + o.z * s.listenerForward.y + s.listenerPosition.y,
                o.x * s.listenerSide.z + o.y * s.listenerUp.z + o.z * s.listenerForward.z + s.listenerPosition.z};
}

const vec3& GetListenerPosition() { return State().listenerPosition; }

// Its weight of 1 lets this layer take whatever share the layers above it leave.
void PushDefaultReverb()
{
    static const Name s_default = Name::Intern("DEFAULT_REVERB", Name::KeepText);
    NewLayer(s_default, 1.0f, kNeutralReverb);
}

FreeListArray<ReverbLayer>::Handle PushReverbLayer(const Name& name)
{
    AudioState& s = State();
    SoundKit::ReverbProperties preset;
    if (!s.up || !s.settings.environmentalReverb || !FindPreset(name, preset))
        return {nullptr, u32(-1), -1};
    float values[12];
    PresetValues(preset, values);
    // Weight 0 keeps the new layer unheard until SetReverbLayerWeight raises it.
    ReverbLayer* layer = NewLayer(name, 0.0f, values);
    return layer ? layer->slot : FreeListArray<ReverbLayer>::Handle{nullptr, u32(-1), -1};
}

void SetReverbLayerWeight(const FreeListArray<ReverbLayer>::Handle& layer, float weight)
{
    if (ReverbLayer* found = State().reverbHandles.Resolve(layer))
        found->weight = weight;
}

bool IsReverbLayerLive(const FreeListArray<ReverbLayer>::Handle& layer)
{
    return State().reverbHandles.Resolve(layer) != nullptr;
}

void RemoveReverbLayer(FreeListArray<ReverbLayer>::Handle& layer)
{
    AudioState& s = State();
    ReverbLayer* found = s.reverbHandles.Resolve(layer);
    layer = {nullptr, u32(-1), -1};
    // The bottom layer is the blend's base and lives until shut-down.
    if (!found || (!s.reverbStack.IsEmpty() && s.reverbStack[0] == found))
        return;
    // Position in the stack is blend priority, so the swap removal used for ducks would change the
    // result here.
    const s32 at = s.reverbStack.Find(found);
    if (at >= 0)
        s.reverbStack.RemoveAt(u32(at));
    // Must come before the free: the slot is read from the layer itself, and remaining copies of
    // the handle must stop resolving to it.
    s.reverbHandles.Remove(found->slot);
    found->~ReverbLayer();
    Memory::Free(found);
}

void SetReverbOverride(const Name& name)
{
    AudioState& s = State();
    if (!s.up || s.reverbStack.IsEmpty())
        return;
    SoundKit::ReverbProperties preset;
    if (!FindPreset(name, preset))
    {
        s.reverbOverride = Name();
        return;
    }
    // The override replaces the base layer's values only, so pushed layers still blend over it.
    PresetValues(preset, s.reverbStack[0]->values);
    s.reverbOverride = name;
}

void ClearReverbOverride()
{
    AudioState& s = State();
    if (!s.up || s.reverbStack.IsEmpty())
        return;
    std::copy(kNeutralReverb, kNeutralReverb + 12, s.reverbStack[0]->values);
    s.reverbOverride = Name();
}

s32 FindReverbPreset(const Name& name)
{
    const s32* index = State().reverbPresets.Find(name);
    return index ? *index : -1;
}

void ApplyReverb()
{
    AudioState& s = State();
    if (!s.up)
        return;
    float blended[12] = {};
    float used = 0.0f;
    // From the newest layer down, each takes its weight out of what is left of 1. A layer of
    // weight 0.25 with decay time 4 over a base of 1 gives 0.25 * 4 + 0.75 * 1 = 1.75. Once the
    // share is used up, lower layers are not read.
    for (u32 i = s.reverbStack.Count(); i-- > 0 && used < 1.0f;)
    {
        const ReverbLayer& layer = *s.reverbStack[i];
        const float w = std::min(layer.weight, 1.0f - used);
        for (int v = 0; v < 12; ++v)
            blended[v] += layer.values[v] * w;
        used += w;
    }
    SoundKit::ReverbProperties record;
    // The lookup also fills the record from the override's preset before the blended values go in.
    // If it fails, the kit keeps the reverb it has.
    if (!s.reverbOverride.IsEmpty() && !FindPreset(s.reverbOverride, record))
        return;
    record.decayTime = blended[0];
    record.decayHFRatio = blended[1];
    record.reflectionsDelay = blended[2];
    record.reverbDelay = blended[3];
    // Rounds down for negative levels too: -2602.5 becomes -2603, where a plain cast would give
    // -2602.
    record.reflections = int(std::floor(blended[4]));
    record.reverb = int(std::floor(blended[5]));
    record.diffusion = blended[6];
    record.density = blended[7];
    record.roomHF = int(std::floor(blended[8]));
    record.roomLF = int(std::floor(blended[9]));
    record.hfReference = blended[10];
    record.lfReference = blended[11];
    s.kit->setReverbAmbientProperties(&record);
}

void AddCategoryHighpass(const Name& category)
{
    AudioState& s = State();
    if (!s.up)
        return;
    SoundKit::System* system = nullptr;
    SoundKit::DSP* dsp = nullptr;
    if (s.kit->getSystemObject(&system) != SoundKit::kOk ||
        system->createDSPByType(SoundKit::kDspHighpass, &dsp) != SoundKit::kOk)
        return;
    SoundKit::EventCategory* kit = nullptr;
    SoundKit::ChannelGroup* group = nullptr;
    if (s.kit->getCategory(category.Text(), &kit) != SoundKit::kOk || kit->getChannelGroup(&group) != SoundKit::kOk ||
        group->addDSP(dsp, nullptr) != SoundKit::kOk)
    {
        // The DSP is not in the list yet, so a failure after its creation must release it here or
        // it would leak.
        dsp->release();
        return;
    }
    s.highpass.Add(dsp);
}

// Resets what the kit plays but not the envelopes: one still attacking or releasing writes its
// value again at the next step. ResetFilterEnvelopes covers that side.
void ResetFilters()
{
    AudioState& s = State();
    if (s.up)
        for (SoundKit::DSP* dsp : s.lowpass)
        {
            dsp->setParameter(0, kFilterNeutral[u32(SoundFilter::Lowpass)]);
            dsp->setBypass(true);
        }
    ApplyCategoryPitch(0.0f);
    if (s.up)
        for (SoundKit::DSP* dsp : s.highpass)
        {
            dsp->setParameter(0, kFilterNeutral[u32(SoundFilter::Highpass)]);
            dsp->setBypass(true);
        }
    ApplyCategoryEmphasis(1.0f);
}

void ResetFilterEnvelopes()
{
    AudioState& s = State();
    for (u32 i = 0; i < 4; ++i)
        s.envelopes[i] = FilterEnvelope{FilterEnvelope::kIdle, kFilterNeutral[i]};
}

// The current value is kept, so a restart in mid-envelope continues from where it stands. Rates
// are positive amounts; the direction comes from comparing value with target.
void StartFilterEnvelope(SoundFilter filter, float target, float attackRate, float sustainTime, float releaseRate)
{
    AudioState& s = State();
    FilterEnvelope& envelope = s.envelopes[u32(filter)];
    envelope.state = FilterEnvelope::kAttack;
    envelope.target = target;
    envelope.attackRate = attackRate;
    envelope.sustainTime = sustainTime;
    envelope.sustainLeft = sustainTime;
    envelope.releaseRate = releaseRate;
    // Reset leaves the DSPs bypassed; a filter that is to be heard must take part.
    if (Array<SoundKit::DSP*>* dsps = FilterDsps(filter); dsps && s.up)
        for (SoundKit::DSP* dsp : *dsps)
            dsp->setBypass(false);
}

float GetFilterValue(SoundFilter filter) { return State().envelopes[u32(filter)].value; }
bool IsFilterIdle(SoundFilter filter) { return State().envelopes[u32(filter)].state == FilterEnvelope::kIdle; }

void StepFilterEnvelopes(float step)
{
    AudioState& s = State();
    for (u32 index = 0; index < 4; ++index)
    {
        FilterEnvelope& e = s.envelopes[index];
        const SoundFilter filter = SoundFilter(index);
        const float neutral = kFilterNeutral[index];
        switch (e.state)
        {
        case FilterEnvelope::kAttack:
            // Falling example: the low-pass at 22000 with target 2000, rate 16000 and step 0.25
            // drops 4000 a step and arrives after five. The high-pass always takes the rising
            // branch, so a target at or below its value is reached in one step.
            if (filter == SoundFilter::Highpass || e.value < e.target)
            {
                e.value += e.attackRate * step;
                if (!(e.value < e.target))
                    e.value = e.target, e.state = FilterEnvelope::kSustain;
            }
            else
            {
                e.value -= e.attackRate * step;
                if (!(e.value > e.target))
                    e.value = e.target, e.state = FilterEnvelope::kSustain;
            }
            if (e.state == FilterEnvelope::kSustain)
                e.sustainLeft = e.sustainTime;
            ApplyFilterValue(filter, e.value);
            break;
        case FilterEnvelope::kSustain:
            e.sustainLeft -= step;
            // The test is strict and runs in a later step than the end of the attack, so a sustain
            // of 0 still holds the target for a step.
            if (e.sustainLeft < 0.0f)
                e.state = FilterEnvelope::kRelease;
            break;
        case FilterEnvelope::kRelease:
            if (e.value < neutral)
                e.value = std::min(e.value + e.releaseRate * step, neutral);
            else
                e.value = std::max(e.value - e.releaseRate * step, neutral);
            // The exact comparison works because min and max above clamp to neutral itself. A
            // release rate of 0 would leave the envelope in this state.
            if (e.value == neutral)
            {
                e.state = FilterEnvelope::kIdle;
                IdleFilter(filter);
            }
            ApplyFilterValue(filter, e.value);
            break;
        default:
            break;
        }
    }
}
} // namespace Audio
