#pragma once

#include "core/Array.h"
#include "core/Memory.h"
#include "core/Name.h"
#include "reflection/RTTIObject.h"

#include <new>

// Values in frames of cutscene data become seconds by this factor (frames are 1/30 s).
inline constexpr float kCutsceneFrameSeconds = 0.033333335f;

// A change a cutscene command made to an entity for the length of its cutscene: applied when
// made, undone when destroyed. Owned by the command that recorded it.
class CutsceneObject
{
public:
    virtual ~CutsceneObject() = default;

    void* operator new(size_t size) { return Memory::Alloc(size, MemoryTag::Cutscene); }
    void operator delete(void* block) { Memory::SafeFree(block); }
};

// One step of a cutscene: starts at its time and does one thing. The timeline preloads,
// starts, updates, finishes and destroys its commands; every call is made with the current
// cutscene of the helpers set to the command's cutscene.
class CoActionQueue;
class Entity;

class CutsceneCommand : public RTTIObject
{
    QUILL_RTTI(CutsceneCommand)
public:
    float StartTime = 0.0f;
    u32 GroupID = 0;

    CutsceneCommand() = default;
    // Undoes the recorded changes, newest first.
    ~CutsceneCommand() override;

    // Once, when a cutscene built from script text is prepared.
    virtual void OnLoaded() {}
    virtual void Update(float dt) = 0;
    virtual bool IsDone() = 0;
    // Leaves the command's end state in place; with the skipped flag set on a skip.
    virtual void Finish() {}
    virtual bool Preload(float timeUntilStart, bool blocking)
    {
        (void)timeUntilStart, (void)blocking;
        return true;
    }
    virtual void OnShotBegin() {}
    virtual void OnShotEnd() {}
    // Started in a cutscene's first step: what the command holds loaded is loaded now, once the
    // first step's blocking preload is over, so the first frames show it whole.
    virtual void LoadHeldAssetsNow() {}
    virtual u32 GetOrderKey() const = 0;
    virtual void Start() = 0;
    // A new command of the same class with the class's own attributes; the caller copies
    // StartTime and GroupID.
    virtual CutsceneCommand* Clone() const = 0;

    // The command owns the change from now on.
    void AddCutsceneObject(CutsceneObject* change);
    u32 GetChangeCount() const { return m_changes.Count(); }
    // The entity's action queue; one the entity lacked is attached now and removed again when
    // this command goes. Null for a null entity.
    CoActionQueue* GetOrAddActionQueue(Entity* entity);

    bool IsStarted() const { return m_started; }
    bool IsSkipped() const { return m_skipped; }
    void SetStarted(bool started) { m_started = started; }
    void SetSkipped(bool skipped) { m_skipped = skipped; }

    // The value of the editor's meta attributes, which carry text only in their help.
    Name GetEmptyMeta() const { return Name(); }

    static void DeclareAttributes(AttributeArray& list);
    // Appends the hidden editor attributes "CommandName", "Description" and "ActorType",
    // whose help texts carry the display name, the description and the actor type.
    static void DeclareMeta(AttributeArray& list, const char* commandName, const char* description,
                            const char* actorType, bool writeActorType = true);

private:
    Array<CutsceneObject*> m_changes{MemoryTag::Cutscene};
    bool m_started = false;
    bool m_skipped = false;
};

// A command of class C for a clone (memory tag "Cutscene"); null when memory runs out.
template <class C>
C* NewCutsceneCommand()
{
    void* block = Memory::AllocAligned(sizeof(C), 16, MemoryTag::Cutscene);
    return block ? new (block) C() : nullptr;
}

// The clone of a command whose own fields are all attributes.
template <class C>
CutsceneCommand* CloneByAttributes(const C& from)
{
    C* copy = NewCutsceneCommand<C>();
    if (copy)
        (void)RTTIObject::CopyAttributes(from, *copy);
    return copy;
}

// The common shape of an instant command of class C with order key `Key`: it does all its work
// in Start and is done at once. The class is reflected with CutsceneCommand as its parent.
template <class C, u32 Key>
class InstantCutsceneCommand : public CutsceneCommand
{
public:
    static constexpr u32 kOrderKey = Key;

    void Update(float dt) override { (void)dt; }
    bool IsDone() override { return true; }
    u32 GetOrderKey() const override { return Key; }
    CutsceneCommand* Clone() const override { return CloneByAttributes(static_cast<const C&>(*this)); }
};
