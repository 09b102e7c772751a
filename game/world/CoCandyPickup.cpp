/*
 * Polls the distance to the local player on every tick and collects the candy at the first tick
 * that finds the player within reach. Tick does the testing and hands the player to Collect, which
 * sets m_collected before it gives anything out, so a later tick cannot pay the same candy twice.
 * The feedback callback is a single pointer shared by all pickups.
 */
#include "game/world/CoCandyPickup.h"

#include "audio/Audio.h"
#include "game/rules/QuillRules.h"
#include "input/camera/CameraShake.h"
#include "physics/PhysicsAttributes.h"
#include "reflection/SoundCue.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"

#include <cmath>
#include <cstdint>

QUILL_RTTI_DEFINE(CoCandyPickup, Component, MemoryTag::Object, RTTICreate<CoCandyPickup>,
                  &CoCandyPickup::DeclareAttributes, nullptr)

namespace
{
CoCandyPickup::CandyFeedbackFunction s_candyFeedback = nullptr;
} // namespace

void CoCandyPickup::DeclareAttributes(AttributeArray& list)
{
    using PhysicsAttributes::AddMember;
    AddMember<u32>(list, "CandyAmount", QUILL_MEMBER_POSITION(CoCandyPickup, m_candyAmount));
    AddMember<float>(list, "CollectDistance", QUILL_MEMBER_POSITION(CoCandyPickup, m_collectDistance));
}

void CoCandyPickup::SetCandyFeedbackFunction(CandyFeedbackFunction function)
{
    s_candyFeedback = function;
}

void CoCandyPickup::Tick(float dt)
{
    (void)dt;
    Entity* owner = GetOwner();
    QuillRules* rules = QuillRules::GetCurrentQuill();
    if (m_collected || owner == nullptr || rules == nullptr)
        return;
    Entity* player = rules->GetLocalPlayer();
    CoTransform* playerTransform = player != nullptr ? player->GetTransform() : nullptr;
    CoTransform* transform = owner->GetTransform();
    if (playerTransform == nullptr || transform == nullptr)
        return;
    const vec3 p = playerTransform->GetWorldPosition();
    const vec3 q = transform->GetWorldPosition();
    const float dx = p.x - q.x;
    const float dz = p.z - q.z;
    // Comparing squares spares the square root: at the default distance of 0.5, offsets of 0.3 and
    // 0.3 give 0.18, below 0.25, and collect, while 0.4 and 0.4 give 0.32 and do not. Both tests
    // are strict, so a height difference of exactly 3 is out of reach.
    if (std::fabs(p.y - q.y) < kVerticalReach && dx * dx + dz * dz < m_collectDistance * m_collectDistance)
        Collect(player);
}

void CoCandyPickup::Collect(Entity* player)
{
    m_collected = true;
    RumbleData rumble;
    rumble.Duration = 0.2f;
    rumble.LowFrequencyStrength = 0.0f;
    rumble.HighFrequencyStrength = 0.35f;
    rumble.Priority = 0.1f;
    RumbleData::Play(player, rumble);
    (void)Audio::PlaySound(SoundCue(Name::Intern("UI/Experience/GUI_PickupItemShort")), -1, false, nullptr);
    // Not tested for null here, because Tick calls Collect only after it has found the rules.
    QuillRules* rules = QuillRules::GetCurrentQuill();
    // An amount past the rules' signed count would wrap into a loss: it is capped instead.
    rules->AddCandy(m_candyAmount > u32(INT32_MAX) ? INT32_MAX : s32(m_candyAmount));
    if (s_candyFeedback != nullptr)
        s_candyFeedback(player, 0);
    Entity* owner = GetOwner();
    // An id of -1 means there is no placement to record. Recording takes the owner, so it comes
    // before Destroy.
    if (owner->GetLevelObjectId() != -1)
        rules->RecordDestroyedPlacement(owner);
    owner->Destroy();
}
