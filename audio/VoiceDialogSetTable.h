#pragma once

#include "audio/DialogSet.h"
#include "core/Array.h"
#include "core/HashTable.h"
#include "core/Name.h"
#include "reflection/RsRef.h"

class DialogSets;
class DialogReactionSets;

// Told when a set of a voice completes, and when the voice lets the set's state go.
class DialogSetCompletedListener
{
public:
    virtual ~DialogSetCompletedListener() = default;
    virtual void OnDialogSetCompleted(const Name& set) = 0;
    virtual void OnDialogSetReleased(const Name& set) = 0;
};

// A voice's progress through one set: the plays left of each line, where a sequence stands and
// when the set may start again. The set data lives in its resource, which the table holds.
class DialogSetState final
{
public:
    static constexpr u8 kNoIndex = 255;

    struct LineState
    {
        const DialogLine* line;
        s32 playsLeft; // -1 without limit
    };

    DialogSetState(const DialogSet* data, const Name& setName, RsHandle from);
    // Tells the listeners that the state goes.
    ~DialogSetState();
    DialogSetState(const DialogSetState&) = delete;
    DialogSetState& operator=(const DialogSetState&) = delete;

    void AddCompletedListener(DialogSetCompletedListener* listener);
    void RemoveCompletedListener(DialogSetCompletedListener* listener);
    const Array<DialogSetCompletedListener*>& GetListeners() const { return listeners; }
    void ResetIndex() { currentIndex = kNoIndex; }
    // Built on first use: one entry per line, plays left from its MaxPlays.
    Array<LineState>& GetLineStates();

    const DialogSet* set;
    Name name;
    RsHandle resource;
    Array<LineState> lineStates{MemoryTag::Voice};
    Array<DialogSetCompletedListener*> listeners{MemoryTag::Voice};
    u8 currentIndex = kNoIndex;
    u8 lastChosenIndex = kNoIndex;
    bool exhausted = false;
    float nextAllowedTime = 0.0f;
    Array<Name> accomplishmentsToAdd{MemoryTag::Container};
    Array<Name> accomplishmentsToRemove{MemoryTag::Container};
};

// The dialogue sets a voice can play, the dialog types that name them, and the resources they
// come from (one reference held on each).
class VoiceDialogSetTable final
{
public:
    VoiceDialogSetTable() = default;
    ~VoiceDialogSetTable() { Unload(); }
    VoiceDialogSetTable(const VoiceDialogSetTable&) = delete;
    VoiceDialogSetTable& operator=(const VoiceDialogSetTable&) = delete;

    // Loads the table first when it is not loaded.
    DialogSetState* Find(const Name& name);
    // Adds the named set of the resource; null when the resource or the set is missing or the
    // same resource already gave the set.
    DialogSetState* Add(RsRef<DialogSets> resource, const Name& name);
    void SetReactionResource(RsRef<DialogReactionSets> resource);
    RsRef<DialogReactionSets> GetReactionResource() const { return m_reaction; }
    void Load();
    // Runs once.
    void Unload();
    Name GetSetForType(const Name& type) const;
    void MapType(const Name& type, const Name& set) { m_types.Set(type, set); }
    void RemoveType(const Name& type) { (void)m_types.Remove(type); }
    bool IsLoaded() const { return m_loaded; }
    u32 GetSetCount() const { return m_sets.Count(); }

    // Where the dialogue resources come from: the resource system by default (each hook null
    // restores its default). Objects are requested and waited for at the given priority.
    struct Source
    {
        const DialogSets* (*getSets)(RsRef<DialogSets> resource) = nullptr;
        const DialogReactionSets* (*getReactions)(RsRef<DialogReactionSets> resource) = nullptr;
        // Adds delta to the resource's references; a first reference requests it at priority 100.
        void (*addRef)(RsHandle resource, bool reactions, s32 delta) = nullptr;
    };
    static void SetSource(const Source& source);

private:
    DialogSetState* AddSet(RsHandle resource, const DialogSet* set, const Name& name);

    HashTable<Name, DialogSetState*> m_sets{MemoryTag::Voice};
    HashTable<Name, Name> m_types{MemoryTag::Voice};
    Array<RsHandle> m_held{MemoryTag::Voice};
    RsRef<DialogReactionSets> m_reaction;
    bool m_loaded = false;
    bool m_unloaded = false;
};
