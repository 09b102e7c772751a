/*
 * Describes music sets and their states to the reflection system and turns set references into
 * objects. Get passes a valid reference to the current resolver, by default a request to the
 * resource system, and FindState builds on Get to look up one state by name. RegisterResourceType
 * attaches the manager and names the transition rules.
 */
#include "audio/MusicSet.h"

#include "core/Enum.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_InstanceMgr.h"

// Works only where a parameter called `list` is in scope. Type has to be the member's own type,
// since the attribute refers to the member by its position in the class.
#define QUILL_FIELD(Class, Type, text, member)                                                                         \
    list.Add(new ReferenceAttribute<Type>(text, false, QUILL_MEMBER_POSITION(Class, member)))

void MusicState::DeclareAttributes(AttributeArray& list)
{
    QUILL_FIELD(MusicState, SoundCue, "MusicCue", MusicCue);
    QUILL_FIELD(MusicState, bool, "IsMultiChannel", IsMultiChannel);
    QUILL_FIELD(MusicState, bool, "Loops", Loops);
    QUILL_FIELD(MusicState, MusicTransitionRules, "TransitionRule", TransitionRule);
    QUILL_FIELD(MusicState, u32, "Tempo", Tempo);
    QUILL_FIELD(MusicState, float, "LeadInTime", LeadInTime);
    QUILL_FIELD(MusicState, Range<float>, "LoopPoints", LoopPoints);
    QUILL_FIELD(MusicState, Range<float>, "LoopInterval", LoopInterval);
    QUILL_FIELD(MusicState, float, "SoloDuckAmount", SoloDuckAmount);
    QUILL_FIELD(MusicState, Name, "KeyName", KeyName);
    QUILL_FIELD(MusicState, bool, "ExcludeFromRandom", ExcludeFromRandom);
}
QUILL_RECORD_DEFINE(MusicState, &MusicState::DeclareAttributes)

void MusicSet::DeclareAttributes(AttributeArray& list)
{
    using StateTable = HashTable<Name, MusicState>;
    QUILL_FIELD(MusicSet, float, "MinTimeBetweenStates", MinTimeBetweenStates);
    // The alias is needed because the comma in HashTable<Name, MusicState> would split the macro's
    // arguments.
    QUILL_FIELD(MusicSet, StateTable, "MusicStates", MusicStates);
    QUILL_FIELD(MusicSet, bool, "SequenceMusicStates", SequenceMusicStates);
    QUILL_FIELD(MusicSet, bool, "RandomMusicStates", RandomMusicStates);
}
QUILL_RTTI_DEFINE(MusicSet, RTTIObject, MemoryTag::Sound, RTTICreate<MusicSet>, &MusicSet::DeclareAttributes, nullptr)
#undef QUILL_FIELD

namespace
{
RsObjectManager<MusicSet> s_musicSetManager(MemoryTag::Sound);

// Null as long as there is no instance manager. The cast holds because the request names the
// MusicSet descriptor.
MusicSet* ResolveFromResources(RsRef<MusicSet> set)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (rows == nullptr)
        return nullptr;
    return static_cast<MusicSet*>(
        rows->Request(set.GetRow(), &Rs_BuiltinType(RsBuiltinType::MusicSet), 1000, false, true, false));
}

// Never null, since SetResolver puts the default back in place of a null; Get calls it unchecked.
MusicSet* (*s_resolver)(RsRef<MusicSet>) = &ResolveFromResources;
} // namespace

// An invalid reference stops here, so a resolver is only asked about valid ones.
MusicSet* MusicSet::Get(RsRef<MusicSet> set) { return set.IsValid() ? s_resolver(set) : nullptr; }

// The result points into the set's table and lasts only as long as the set stays loaded and its
// table unchanged. An empty name gives null without a search, which covers a player that has no
// state yet.
const MusicState* MusicSet::FindState(RsRef<MusicSet> set, const Name& state)
{
    const MusicSet* data = Get(set);
    return data != nullptr && !state.IsEmpty() ? data->MusicStates.Find(state) : nullptr;
}

void MusicSet::SetResolver(MusicSet* (*resolver)(RsRef<MusicSet> set))
{
    s_resolver = resolver != nullptr ? resolver : &ResolveFromResources;
}

void MusicSet::RegisterResourceType()
{
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    // TransitionRule is reflected as an enumeration, so a new rule needs its name added here as
    // well.
    Enum::AddValue(typeid(MusicTransitionRules), "kMTR_Anytime", kMTR_Anytime);
    Enum::AddValue(typeid(MusicTransitionRules), "kMTR_OnBeat", kMTR_OnBeat);
    Enum::AddValue(typeid(MusicTransitionRules), "kMTR_OnMeasure", kMTR_OnMeasure);
    StaticType();
    // The program's table numbers the type and keeps it loaded when its references drop.
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::MusicSet);
    descriptor.manager = &s_musicSetManager;
    descriptor.instanceSize = u32(sizeof(MusicSet));
    RsHandleWord::BindHandleTypes<MusicSet>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, &MusicSet::GetAttributes, &RsWriteObject<MusicSet>,
                                    &RsReadObject<MusicSet>);
}
