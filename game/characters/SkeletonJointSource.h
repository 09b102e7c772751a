#pragma once

#include "physics/CoPhysicsCharacter.h"

class Component;
class Entity;

// A character's joint poses as its skeleton holds them, for the physics phantoms that follow
// joints. It keeps the entity, not the skeleton: the skeleton is looked up at each question, so a
// skeleton removed first leaves the phantoms at the character's origin instead of dangling.
class SkeletonJointSource final : public IJointPoseSource
{
public:
    explicit SkeletonJointSource(Entity& owner) : m_owner(owner) {}

    // The source for a character whose entity a component joined: one when the component is the
    // entity's skeleton, else null (CoPhysicsCharacter's joint source factory).
    static IJointPoseSource* ForAddedComponent(Component& added);

    u16 FindJoint(const Name& joint) const override;
    // The joint in the model space of the root pose (its chain of parent skeletons followed).
    bool GetJointModelPose(u16 joint, vec3& position, quat& rotation) const override;

private:
    Entity& m_owner;
};
