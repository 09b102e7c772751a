#pragma once

#include "core/EntityRef.h"
#include "core/Name.h"
#include "cutscene/CutsceneCommand.h"

// Hides or shows an actor at once; an actor it hid is shown again when the playing cutscene is
// deleted, one it showed stays shown.
class CcActorSetVisible final : public InstantCutsceneCommand<CcActorSetVisible, 0x9A00>
{
    QUILL_RTTI(CcActorSetVisible)
public:
    Name ActorName;
    bool Visible = true;

    ~CcActorSetVisible() override;
    void Start() override;

    static void DeclareAttributes(AttributeArray& list);
};

// Blends the transparency of an actor's render mesh from StartingValue to EndingValue along a
// smooth curve over Length frames; the end value is left in place afterwards.
class CcActorFade final : public CutsceneCommand
{
    QUILL_RTTI(CcActorFade)
public:
    static constexpr u32 kOrderKey = 0x9A01;

    Name ActorName;
    float StartingValue = 1.0f;
    float EndingValue = 0.0f;
    s32 Length = 30; // frames

    void Start() override;
    void Update(float dt) override;
    bool IsDone() override { return m_elapsed >= m_duration; }
    void Finish() override;
    u32 GetOrderKey() const override { return kOrderKey; }
    CutsceneCommand* Clone() const override { return CloneByAttributes(*this); }

    static void DeclareAttributes(AttributeArray& list);

private:
    // The actor's render mesh takes the value; nothing when the actor or its mesh is gone.
    void SetTransparency(float value);

    EntityRef m_actor;
    float m_elapsed = 0.0f;
    float m_duration = 0.0f;
    float m_rate = 0.0f;
};
