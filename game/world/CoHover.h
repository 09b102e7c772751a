#pragma once

#include "anim/blend/BlendNode.h"
#include "core/EntityRef.h"
#include "core/Name.h"
#include "game/characters/Costume.h"
#include "game/characters/Stance.h"
#include "sim/Component.h"

class BlendNode_Control;

// Plays one animation on a prop and moves its phase itself: by a playback speed that eases toward
// a target speed scripts set, or locked to the entity's world X position, one cycle per
// SyncToXDistance units. When the entity is ready it may spawn a child prototype, attached to the
// entity or to one of its joints, which is destroyed with the component. The node belongs to the
// skeleton's blend stack; the component only keeps a pointer, forgotten when the stack deletes the
// node. Simulation thread.
class CoHover final : public Component, public BlendNode::DeleteListener
{
    QUILL_RTTI(CoHover)
public:
    CoHover() = default;
    ~CoHover() override;
    CoHover(const CoHover&) = delete;
    CoHover& operator=(const CoHover&) = delete;

    void Tick(float dt) override;
    void OnComponentAdded(Component* other) override;
    void OnEntityReady() override;
    bool OnNodeDeleted(BlendNode* node) override;

    // Puts AnimToPlay on layer 1 at the default speed, at a random phase when asked; nothing
    // without an animation, an entity or a skeleton.
    void StartAnimation(bool randomPhase);
    // Fades out layer 1 when the root blend stack has it, and forgets the node in every case.
    void ClearAnim();

    void SetPlaybackSpeed(float speed, bool immediate);
    float GetPlaybackSpeed() const { return m_currentSpeed; }
    float GetTargetSpeed() const { return m_targetSpeed; }
    void SetAnimFraction(float fraction);
    float GetAnimFraction() const;
    BlendNode_Control* GetBlendNode() const { return m_node; }
    Entity* GetChildEntity() { return m_child.Get(); }

    void SetAnimToPlay(const AnimRef& anim) { m_animToPlay = anim; }
    void SetLooping(bool looping) { m_looping = looping; }
    void SetSpeedChangePerSec(float rate) { m_speedChangePerSec = rate; }
    void SetSyncToXDistance(float distance) { m_syncToXDistance = distance; }
    void SetAttachJointName(const Name& joint) { m_attachJointName = joint; }
    void SetChildProto(RTTIPrototype* prototype) { m_childProto = PrototypeRef(prototype); }

    static void RegisterScriptFunctions();
    static void DeclareAttributes(AttributeArray& list);
    static void LuaMethods(Array<LuaMethod>& methods);

private:
    AnimRef m_animToPlay;
    bool m_looping = true;
    float m_defaultPlaybackSpeed = 1.0f;
    float m_speedChangePerSec = 0.5f;
    float m_syncToXDistance = 0.0f;
    Name m_attachJointName;
    PrototypeRef m_childProto;
    bool m_randomAnimFraction = true;

    BlendNode_Control* m_node = nullptr;
    float m_targetSpeed = 1.0f;
    float m_currentSpeed = 1.0f;
    EntityRef m_child;
};
