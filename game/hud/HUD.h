#pragma once

#include "core/Array.h"
#include "core/EntityRef.h"
#include "core/LineCode.h"
#include "core/String.h"
#include "core/Types.h"

class Entity;

// The four line-code slots of a HUD, by priority; the value is the slot's index.
enum LineCodeDisplayPriorities : s32
{
    kLCP_Hint = 0,
    kLCP_Default = 1,
    kLCP_Script = 2,
    kLCP_High = 3,
};

// Enters the priorities' names in the enumeration registry; again does nothing.
void RegisterHudEnums();

// The engine's heads-up display of one local player, owned by its player controller: the owner
// entity, four line-code slots, a timed text and a queue of messages shown one after another. The
// operations below are how the rest of the engine talks to any HUD; the game's HUD fills them with
// its movies. Main thread only.
class HUD
{
public:
    static constexpr float kNeverExpires = -1.0f;
    // A message stays this long when others wait behind it, and the longer time when it is last.
    static constexpr float kQueuedMessageSeconds = 2.0f;
    static constexpr float kLastMessageSeconds = 4.0f;

    struct LineCodeSlot
    {
        u8 active = 0;
        Array<String> lines{MemoryTag::DebugUI};
        float elapsed = 0.0f;
        float duration = 0.0f; // kNeverExpires: stays until cleared
    };

    // The owner is held by a counted handle (null: none).
    explicit HUD(Entity* owner);
    virtual ~HUD();
    HUD(const HUD&) = delete;
    HUD& operator=(const HUD&) = delete;

    virtual void SuspendElements(bool on, bool keepLetterbox)
    {
        (void)on;
        (void)keepLetterbox;
    }
    // The post-processing letterbox bars move toward shown or hidden.
    virtual void SetLetterbox(bool on);
    virtual void DisableAllElements(bool on) { (void)on; }
    // A cutscene takes the screen (active) or gives it back; the game's HUD hides its elements
    // while it holds.
    virtual void SetCutsceneMode(bool active, bool skippable)
    {
        (void)active;
        (void)skippable;
    }
    // Slot expiry, the timed text and the message queue; nothing moves while the screen fade
    // holds.
    virtual void Update(float dt);
    // DrawDebug and UpdateSubtitles, unless the screen fade holds.
    virtual void Display();
    // The message queue shows a message (the empty text when it is gone).
    virtual void ShowMessageText(const String& text) { (void)text; }
    virtual void UpdateSubtitles() {}
    virtual void DrawDebug() {}

    void* operator new(size_t size);
    void operator delete(void* block);

    // A priority outside 0..3 names no slot and does nothing.
    void ClearLineCodeSlot(s32 priority);
    void ClearAllLineCodes();
    // Clears the priority's slot; its text is the line code's name after "*" (none for -1).
    void DisplayLineCode(s32 priority, LineCode lineCode, bool withSound);
    // A caller's way to fill a slot: the lines and how long they stay (kNeverExpires for ever).
    void SetLineCodeSlot(s32 priority, const Array<String>& lines, float duration);
    const LineCodeSlot* GetLineCodeSlot(s32 priority) const;

    // Appended behind the messages already waiting.
    void QueueMessage(const String& text);
    void SetTimedText(const String& text, float seconds);
    const String& GetTimedText() const { return m_timedText; }
    float GetTimedTextTimer() const { return m_timedTextTimer; }
    const String& GetCurrentMessage() const { return m_currentMessage; }
    float GetMessageTimer() const { return m_messageTimer; }
    u32 GetQueuedMessageCount() const { return m_messageQueue.Count(); }

    Entity* GetOwner() { return m_owner.Get(); }
    void SetOwner(Entity* owner);

    // The text DisplayLineCode builds for a line code: "*" and its name.
    static String LineCodeText(LineCode lineCode);

private:
    static bool FadeHolds();

    EntityRef m_owner;
    LineCodeSlot m_slots[4];
    String m_timedText{MemoryTag::String};
    float m_timedTextTimer = 0.0f;
    Array<String> m_messageQueue{MemoryTag::Container};
    String m_currentMessage{MemoryTag::String};
    float m_messageTimer = 0.0f;
};
