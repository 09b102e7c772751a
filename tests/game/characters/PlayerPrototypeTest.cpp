#include "anim/component/CoSkeleton.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/characters/CoInventory.h"
#include "game/characters/CoLocomotionCharacter.h"
#include "physics/CoPhysicsCharacter.h"
#include "reflection/DataStream.h"
#include "reflection/RTTIPrototype.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "sim/Prototype.h"
#include "tests/game/characters/CharacterTestFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace
{
SimWorld* s_prototypeWorld = nullptr;

std::string ReadDemoFile(const char* path)
{
    std::ifstream in(std::string(QUILL_SOURCE_DATA_DIR) + "/" + path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string AsText(const RTTIObject& object)
{
    TextOutputDataStream out;
    DataStream::WriteObject(out, object);
    return out.Finish().CStr();
}

class PlayerPrototypeTest : public CharacterFixture
{
protected:
    void SetUp() override
    {
        CharacterFixture::SetUp();
        // The physics and animation layers register these at start-up.
        CoSkeleton::StaticType();
        CoPhysicsCharacter::StaticType();
        Entity::ForgetKnownClasses();
        RegisterEntityPrototypes();
        Prototype::RegisterBaseEntity();
        s_prototypeWorld = m_world;
        Prototype::SetWorldLookup([](s32) { return s_prototypeWorld; });
    }
    void TearDown() override
    {
        Prototype::FreeCompiledPrototypes();
        for (RTTIPrototype* prototype : m_defined)
            prototype->Release();
        m_defined.Free();
        RTTIPrototype::UnregisterAll();
        Prototype::SetWorldLookup(nullptr);
        CharacterFixture::TearDown();
    }

    Array<RTTIPrototype*> m_defined{MemoryTag::Prototype};
    int m_domainToken = 0;
};

TEST_F(PlayerPrototypeTest, TheDemoPlayerInstantiatesAndItsAttributesRoundTrip)
{
    const std::string text = ReadDemoFile("Data/Prototypes/Player.proto");
    ASSERT_FALSE(text.empty());
    ASSERT_TRUE(RTTIPrototype::ParseText(u32(text.size()), m_defined, text.c_str(), false, "Player.proto"));
    Entity* player =
        Prototype::CreateEntity(nullptr, RTTIPrototype::FindByName("QuillPlayer"),
                                reinterpret_cast<Domain*>(&m_domainToken), true, vec3(1.0f, 0.0f, 2.0f), quat(), 1.0f);
    ASSERT_NE(player, nullptr);
    ASSERT_NE(player->GetTransform(), nullptr);
    EXPECT_EQ(player->GetTransform()->GetWorldPosition(), vec3(1.0f, 0.0f, 2.0f));
    CoLocomotionCharacter* legs = player->GetComponent<CoLocomotionCharacter>();
    ASSERT_NE(legs, nullptr);
    EXPECT_EQ(player->GetCached(CachedComponent::Locomotion), legs);
    EXPECT_EQ(legs->GetMaxAngularVelocity(), 720.0f);
    EXPECT_EQ(legs->GetWalkSpeed(), 2.5f);
    ASSERT_NE(CoControllerQuillPlayer::Find(player), nullptr);
    CoInventory* inventory = CoInventory::Find(player);
    ASSERT_NE(inventory, nullptr);
    EXPECT_EQ(inventory->GetCurrentCandyBag(), Name::Intern("CandyBag_Paper"));

    // Every component written as text reads back into the same text.
    for (Component* component : player->GetComponents())
    {
        const std::string written = AsText(*component);
        SCOPED_TRACE(written);
        TextInputDataStream in(written.data(), int(written.size()));
        RTTIObject* read = nullptr;
        ASSERT_TRUE(RTTIObject::CreateFromStream(in, read, component->GetType()));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(AsText(*read), written);
        Component::Destroy(static_cast<Component*>(read));
    }
}
} // namespace
