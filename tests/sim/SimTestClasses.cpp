/*
 * Keeps one log of component calls for tests to compare. The overrides pass through Record, which
 * names the component by its runtime type, so CoOtherProbe and CoPhysicsCharacter log under their
 * own names although they inherit the methods that do the recording.
 */
#include "tests/sim/SimTestClasses.h"

#include "sim/SimWorld.h"

namespace SimTest
{
// One list for the whole test program, built on first use. It keeps growing until a test clears
// it.
std::vector<std::string>& Log()
{
    static std::vector<std::string> s_log;
    return s_log;
}

void RegisterClasses()
{
    CoProbe::StaticType();
    CoOtherProbe::StaticType();
    CoSecondProbe::StaticType();
    CoPhysics::StaticType();
    CoPhysicsRigidBody::StaticType();
    CoPhysicsCharacter::StaticType();
    // Comes last, so that the names are looked up again only once all the classes above are
    // registered.
    Entity::ForgetKnownClasses();
}
} // namespace SimTest

namespace
{
std::string NameOf(const Component* component)
{
    return component->GetType()->GetNameText();
}

void Record(const Component* self, const char* call, const Component* other = nullptr)
{
    // A CoProbe told of a CoSecondProbe gives "CoProbe.added(CoSecondProbe)"; without the other
    // component there are no brackets, as in "CoProbe.tick".
    std::string line = NameOf(self) + "." + call;
    if (other != nullptr)
        line += "(" + NameOf(other) + ")";
    SimTest::Log().push_back(line);
}
} // namespace

QUILL_RTTI_DEFINE(CoProbe, Component, MemoryTag::Object, RTTICreate<CoProbe>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoOtherProbe, CoProbe, MemoryTag::Object, RTTICreate<CoOtherProbe>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoSecondProbe, Component, MemoryTag::Object, RTTICreate<CoSecondProbe>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoPhysics, CoTransform, MemoryTag::Object, RTTICreate<CoPhysics>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoPhysicsRigidBody, CoPhysics, MemoryTag::Object, RTTICreate<CoPhysicsRigidBody>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoPhysicsCharacter, CoPhysics, MemoryTag::Object, RTTICreate<CoPhysicsCharacter>, nullptr, nullptr)

void CoProbe::OnAttached()
{
    Record(this, "attached");
}

void CoProbe::OnDetached()
{
    Record(this, "detached");
}

void CoProbe::OnComponentAdded(Component* other)
{
    Record(this, "added", other);
}

void CoProbe::OnComponentRemoved(Component* other)
{
    Record(this, "removed", other);
}

void CoProbe::OnEntityReady()
{
    Record(this, "ready");
}

void CoProbe::Tick(float)
{
    Record(this, "tick");
}

void CoProbe::OnMessageReceived(Message&)
{
    Record(this, "message");
}

void CoSecondProbe::OnComponentAdded(Component* other)
{
    Record(this, "added", other);
}

void CoSecondProbe::OnEntityReady()
{
    Record(this, "ready");
}

void CoPhysics::Tick(float)
{
    Record(this, "tick");
}

void CoPhysicsRigidBody::Tick(float)
{
    Record(this, "tick");
}
