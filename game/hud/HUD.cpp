/*
 * Runs a HUD's line-code slots, timed text and message queue from the time passed to Update, and
 * hands messages, debug drawing and subtitles to virtual methods that a derived HUD can override.
 * Update and Display both return at once while the post-process fade holds, so the timers freeze
 * instead of running out behind it. The setters and QueueMessage only store state; a later Update
 * expires it or brings it on screen.
 */
#include "game/hud/HUD.h"

#include "core/Enum.h"
#include "core/Memory.h"
#include "render/PostProcess.h"

#include <typeinfo>

void RegisterHudEnums()
{
    static bool s_registered = false;
    if (s_registered)
        return;
    s_registered = true;
    const std::type_info& priorities = typeid(LineCodeDisplayPriorities);
    Enum::AddValue(priorities, "kLCP_Hint", kLCP_Hint);
    Enum::AddValue(priorities, "kLCP_Default", kLCP_Default);
    Enum::AddValue(priorities, "kLCP_Script", kLCP_Script);
    Enum::AddValue(priorities, "kLCP_High", kLCP_High);
}

HUD::HUD(Entity* owner)
{
    SetOwner(owner);
}

HUD::~HUD()
{
    ClearAllLineCodes();
    m_messageQueue.Free();
    m_owner.Release();
}

void* HUD::operator new(size_t size)
{
    return Memory::Alloc(size, MemoryTag::DebugUI);
}

void HUD::operator delete(void* block)
{
    Memory::Free(block);
}

void HUD::SetOwner(Entity* owner)
{
    EntityRef::FromObject(owner, m_owner);
}

bool HUD::FadeHolds()
{
    // With no post-process object there is no hold, and the HUD runs as usual.
    const PostProcess* post = PostProcess::Get();
    return post != nullptr && post->FadeHold() > 0.0f;
}

void HUD::SetLetterbox(bool on)
{
    if (PostProcess* post = PostProcess::Get())
        post->SetLetterbox(on);
}

void HUD::Update(float dt)
{
    if (FadeHolds())
        return;
    for (s32 priority = 0; priority < 4; ++priority)
    {
        LineCodeSlot& slot = m_slots[priority];
        if (slot.active == 0 || slot.duration == kNeverExpires)
            continue;
        // The test comes before the time is added: a slot of 1 s stepped by 0.5 s reaches 1 s in
        // the second update and is cleared in the third.
        if (slot.duration <= slot.elapsed)
            ClearLineCodeSlot(priority);
        else
            slot.elapsed += dt;
    }

    m_timedTextTimer -= dt;
    // Resetting to 0 keeps an idle timer from sinking further below zero with each update.
    if (m_timedTextTimer < 0.0f)
    {
        m_timedTextTimer = 0.0f;
        m_timedText.Assign("");
    }

    if (m_messageTimer > 0.0f)
        m_messageTimer -= dt;
    else if (!m_currentMessage.IsEmpty())
    {
        // Emptying the current message here lets the block below take the next one in the same
        // update, so ShowMessageText may get the empty text and then the new message in one call
        // of Update.
        m_currentMessage.Assign("");
        m_messageTimer = 0.0f;
        ShowMessageText(m_currentMessage);
    }
    if (!m_messageQueue.IsEmpty() && m_currentMessage.IsEmpty())
    {
        m_currentMessage = m_messageQueue[0];
        m_messageQueue.RemoveAt(0);
        // The queue is tested after the removal, so it tells whether others still wait: of two
        // queued messages the first gets 2 s and the second 4 s. A message queued later does not
        // change the time of the one already showing.
        m_messageTimer = m_messageQueue.IsEmpty() ? kLastMessageSeconds : kQueuedMessageSeconds;
        ShowMessageText(m_currentMessage);
    }
}

void HUD::Display()
{
    if (FadeHolds())
        return;
    DrawDebug();
    UpdateSubtitles();
}

void HUD::ClearLineCodeSlot(s32 priority)
{
    if (priority < 0 || priority > 3)
        return;
    LineCodeSlot& slot = m_slots[priority];
    slot.active = 0;
    slot.lines.Free();
    slot.elapsed = 0.0f;
    slot.duration = 0.0f;
}

void HUD::ClearAllLineCodes()
{
    for (s32 priority = 0; priority < 4; ++priority)
        ClearLineCodeSlot(priority);
}

String HUD::LineCodeText(LineCode lineCode)
{
    return String::FromFormat("%c%s", '*', LineCode::GetName(lineCode));
}

void HUD::DisplayLineCode(s32 priority, LineCode lineCode, bool withSound)
{
    // The slot's text is built but shown nowhere: the engine's HUD has no view of its slots, and
    // no line's sound is played.
    (void)lineCode;
    (void)withSound;
    ClearLineCodeSlot(priority);
}

void HUD::SetLineCodeSlot(s32 priority, const Array<String>& lines, float duration)
{
    if (priority < 0 || priority > 3)
        return;
    LineCodeSlot& slot = m_slots[priority];
    // Whatever the slot held is replaced, and its time starts again from 0.
    slot.active = 1;
    slot.lines = lines;
    slot.elapsed = 0.0f;
    slot.duration = duration;
}

const HUD::LineCodeSlot* HUD::GetLineCodeSlot(s32 priority) const
{
    return priority >= 0 && priority <= 3 ? &m_slots[priority] : nullptr;
}

void HUD::QueueMessage(const String& text)
{
    m_messageQueue.Add(text);
}

void HUD::SetTimedText(const String& text, float seconds)
{
    m_timedText = text;
    m_timedTextTimer = seconds;
}
