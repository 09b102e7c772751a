#pragma once

#include "sim/CoTransform.h"
#include "sim/Entity.h"

#include <string>
#include <vector>

// Stand-ins for the component classes of later subsystems, under their real names, so that the
// entity's cached slots and the world's tick lists find them by name. Each records its calls.
namespace SimTest
{
std::vector<std::string>& Log();
// Registers every class below and makes entities and worlds look their names up again.
void RegisterClasses();
} // namespace SimTest

// Records attachment and readiness calls as "<class>.<call>[(<other class>)]".
class CoProbe : public Component
{
    QUILL_RTTI(CoProbe)
public:
    void OnAttached() override;
    void OnDetached() override;
    void OnComponentAdded(Component* other) override;
    void OnComponentRemoved(Component* other) override;
    void OnEntityReady() override;
    void Tick(float dt) override;
    void OnMessageReceived(Message& message) override;
};

class CoOtherProbe final : public CoProbe
{
    QUILL_RTTI(CoOtherProbe)
};

// A family of its own below Component (CanAddComponent admits one per family).
class CoSecondProbe final : public Component
{
    QUILL_RTTI(CoSecondProbe)
public:
    void OnComponentAdded(Component* other) override;
    void OnEntityReady() override;
};

class CoPhysics : public CoTransform
{
    QUILL_RTTI(CoPhysics)
public:
    void Tick(float dt) override;
};

class CoPhysicsRigidBody : public CoPhysics
{
    QUILL_RTTI(CoPhysicsRigidBody)
public:
    void Tick(float dt) override;
};

class CoPhysicsCharacter final : public CoPhysics
{
    QUILL_RTTI(CoPhysicsCharacter)
};
