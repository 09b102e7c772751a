#pragma once

#include "core/Types.h"
#include "sim/Component.h"

class Entity;

// A piece of candy lying in the world. When the local player comes within CollectDistance
// horizontally (and less than kVerticalReach above or below), it rumbles, plays the pickup sound,
// gives CandyAmount to the rules, shows the heads-up display's candy feedback and removes itself
// for good: a placed candy is recorded as destroyed in its level. Simulation thread.
class CoCandyPickup final : public Component
{
    QUILL_RTTI(CoCandyPickup)
public:
    static constexpr float kVerticalReach = 3.0f;

    void Tick(float dt) override;

    u32 GetCandyAmount() const { return m_candyAmount; }
    void SetCandyAmount(u32 amount) { m_candyAmount = amount; }
    float GetCollectDistance() const { return m_collectDistance; }
    void SetCollectDistance(float distance) { m_collectDistance = distance; }

    // The heads-up display's candy feedback for the player at a level; the game's display
    // registers it, and without one nothing is shown.
    using CandyFeedbackFunction = void (*)(Entity* player, s32 level);
    static void SetCandyFeedbackFunction(CandyFeedbackFunction function);
    static void DeclareAttributes(AttributeArray& list);

private:
    void Collect(Entity* player);

    u32 m_candyAmount = 1;
    float m_collectDistance = 0.5f;
    bool m_collected = false;
};
