/*
 * Keeps the dialogue sets a voice can play, each with its own progress state, and holds references
 * on the resources their data comes from. Sets arrive in two ways: one at a time by name, or in
 * bulk from a reaction resource, which is read on the first lookup or addition and also maps
 * dialog types to set names. Both ways end in AddSet, which settles name clashes and references.
 * Unload gives everything back, and all resource access goes through a replaceable set of hooks.
 */
#include "audio/VoiceDialogSetTable.h"

#include "audio/Audio.h"
#include "audio/DialogSets.h"
#include "audio/SoundProperties.h"
#include "core/Memory.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_InstanceMgr.h"
#include "ui/localization/LineCodeData.h"
#include "ui/localization/LineCodeManager.h"

#include <new>

namespace
{
// The cast is unchecked, so the caller must pass the type that matches T. Without an instance
// manager or a valid handle the result is null.
template <class T>
const T* RequestObject(RsHandle handle, RsBuiltinType type)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (rows == nullptr || !handle.IsValid())
        return nullptr;
    return static_cast<const T*>(rows->Request(handle.GetRow(), &Rs_BuiltinType(type), 1000, false, true, false));
}

const DialogSets* SetsFromResources(RsRef<DialogSets> resource)
{
    return RequestObject<DialogSets>(resource, RsBuiltinType::DialogSets);
}

const DialogReactionSets* ReactionsFromResources(RsRef<DialogReactionSets> resource)
{
    return RequestObject<DialogReactionSets>(resource, RsBuiltinType::DialogReactionSets);
}

void AddRefInResources(RsHandle resource, bool reactions, s32 delta)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (rows == nullptr || !resource.IsValid())
        return;
    const u32 word = resource.GetWord();
    {
        // The lock covers only the change of the count; the block ends before the request below is
        // made. Any positive delta sends that request, while a release only lowers the count.
        ScopedLock hold(rows->GetLock());
        (void)rows->AddRefRows(&word, 1, delta);
    }
    if (delta > 0)
        (void)rows->Request(resource.GetRow(),
                            &Rs_BuiltinType(reactions ? RsBuiltinType::DialogReactionSets : RsBuiltinType::DialogSets),
                            100, false, false, false);
}

VoiceDialogSetTable::Source s_source{&SetsFromResources, &ReactionsFromResources, &AddRefInResources};

void DestroyState(DialogSetState* state)
{
    if (state == nullptr)
        return;
    // The state was built by placement new in memory from Memory::Alloc, so it is destroyed and
    // freed in two steps; a plain delete would not match.
    state->~DialogSetState();
    Memory::Free(state);
}
} // namespace

DialogSetState::DialogSetState(const DialogSet* data, const Name& setName, RsHandle from)
    : set(data), name(setName), resource(from)
{
}

DialogSetState::~DialogSetState()
{
    // Copied: a listener may take itself out while it is told.
    Array<DialogSetCompletedListener*> told(listeners);
    for (DialogSetCompletedListener* listener : told)
        listener->OnDialogSetReleased(name);
}

void DialogSetState::AddCompletedListener(DialogSetCompletedListener* listener)
{
    if (listener != nullptr)
        listeners.Add(listener);
}

void DialogSetState::RemoveCompletedListener(DialogSetCompletedListener* listener)
{
    const s32 at = listeners.Find(listener);
    if (at >= 0)
        listeners.RemoveAt(u32(at));
}

Array<DialogSetState::LineState>& DialogSetState::GetLineStates()
{
    // The entries point into the set's own lines, so they are valid only while the resource is
    // held. A line with MaxPlays 3 starts with 3 plays left.
    if (lineStates.Count() == 0 && set != nullptr && set->Lines.Count() != 0)
    {
        lineStates.Reserve(set->Lines.Count());
        for (const DialogLine& line : set->Lines)
            lineStates.Add(LineState{&line, line.MaxPlays});
    }
    return lineStates;
}

void VoiceDialogSetTable::SetSource(const Source& source)
{
    s_source.getSets = source.getSets != nullptr ? source.getSets : &SetsFromResources;
    s_source.getReactions = source.getReactions != nullptr ? source.getReactions : &ReactionsFromResources;
    s_source.addRef = source.addRef != nullptr ? source.addRef : &AddRefInResources;
}

DialogSetState* VoiceDialogSetTable::Find(const Name& name)
{
    if (!m_loaded)
        Load();
    DialogSetState** state = m_sets.Find(name);
    return state != nullptr ? *state : nullptr;
}

DialogSetState* VoiceDialogSetTable::AddSet(RsHandle resource, const DialogSet* set, const Name& name)
{
    if (DialogSetState** existing = m_sets.Find(name))
    {
        // The same resource keeps the existing state and its progress. A different one replaces
        // it, and the old state's listeners are told of the release.
        if ((*existing)->resource == resource)
            return nullptr;
        DestroyState(*existing);
        (void)m_sets.Remove(name);
    }
    // One reference per resource, however many sets it gives: two sets from one resource add a
    // single entry here and a single reference.
    if (m_held.Find(resource) < 0)
    {
        const bool reactions = resource == m_reaction && m_reaction.IsValid();
        s_source.addRef(resource, reactions, 1);
        m_held.Add(resource);
    }
    void* block = Memory::Alloc(sizeof(DialogSetState), MemoryTag::Voice);
    if (block == nullptr)
        return nullptr;
    DialogSetState* state = new (block) DialogSetState(set, name, resource);
    m_sets.Set(name, state);
    return state;
}

DialogSetState* VoiceDialogSetTable::Add(RsRef<DialogSets> resource, const Name& name)
{
    const DialogSets* sets = resource.IsValid() ? s_source.getSets(resource) : nullptr;
    const DialogSet* set = sets != nullptr ? sets->Find(name) : nullptr;
    if (set == nullptr)
        return nullptr;
    // Loading comes before adding, so a set given here replaces one of the same name from the
    // reaction resource and not the other way round.
    if (!m_loaded)
        Load();
    return AddSet(resource, set, name);
}

void VoiceDialogSetTable::SetReactionResource(RsRef<DialogReactionSets> resource)
{
    if (!resource.IsValid())
    {
        m_loaded = true;
        return;
    }
    if (!(resource == m_reaction))
    {
        s_source.addRef(resource, true, 1);
        if (m_reaction.IsValid())
            s_source.addRef(m_reaction, true, -1);
        m_reaction = resource;
    }
    m_loaded = false;
}

void VoiceDialogSetTable::Load()
{
    // Set before anything can fail, so a missing reaction resource is not requested again on every
    // Find.
    m_loaded = true;
    const DialogReactionSets* reactions = m_reaction.IsValid() ? s_source.getReactions(m_reaction) : nullptr;
    if (reactions == nullptr)
        return;
    m_sets.Reserve(m_sets.Count() + reactions->Sets.Count());
    m_types.Reserve(m_types.Count() + reactions->DialogSetTypesByName.Count());
    for (const auto& entry : reactions->DialogSetTypesByName)
    {
        if (const DialogSet* set = reactions->Sets.Find(entry.value))
            (void)AddSet(m_reaction, set, entry.value);
        // The table is searched because AddSet's result does not tell enough. If types A and B
        // both name set S, the second AddSet returns null as S is already there, yet B must still
        // be mapped. An empty set name removes the type's mapping.
        if (entry.value.IsEmpty())
            RemoveType(entry.key);
        else if (m_sets.Find(entry.value) != nullptr)
            MapType(entry.key, entry.value);
    }
    // The lines that must be at hand are kept in memory and taken into the voice cache now.
    LineCodeManager* manager = LineCodeManager::Get();
    for (const LineCode& line : reactions->PreloadToLRUCache)
    {
        LineCodeData* record = manager != nullptr ? const_cast<LineCodeData*>(manager->GetLine(line)) : nullptr;
        if (record == nullptr)
            continue;
        record->loadIntoMemory = 1;
        if (const SoundProperties* properties = Audio::FindCueEntry(record->GetSoundCue()))
            (void)Audio::OpenVoiceLine(line, *properties);
    }
}

void VoiceDialogSetTable::Unload()
{
    if (m_unloaded)
        return;
    m_unloaded = true;
    // This is the reference SetReactionResource took. If the resource also gave sets, AddSet took
    // a second one, which goes with m_held below, after the states that point into its data are
    // destroyed.
    if (m_reaction.IsValid())
        s_source.addRef(m_reaction, true, -1);
    for (auto& entry : m_sets)
        DestroyState(entry.value);
    m_sets.Clear();
    for (const RsHandle& resource : m_held)
        s_source.addRef(resource, resource == m_reaction && m_reaction.IsValid(), -1);
    m_held.Resize(0);
}

Name VoiceDialogSetTable::GetSetForType(const Name& type) const
{
    // Unlike Find, this does not load the table, so the reaction resource's types are found only
    // once Load has run.
    const Name* set = m_types.Find(type);
    return set != nullptr ? *set : Name();
}
