/*
 * Checks the text form of SaveData by writing objects to a string, reading them back and
 * comparing, and by reading null, unknown and malformed input. The fixture registers the resource
 * type and two prototypes for fix-ups to name. Written and ReadBack wrap the text streams, and an
 * object that was read belongs to the test, which hands it to Destroy before TearDown releases the
 * prototypes.
 */
#include "world/SaveData.h"

#include "core/Log.h"
#include "reflection/RTTIPrototype.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// The bodies are empty because the tests only look these up by name. Nowhere must stay undefined
// here, since a later test relies on it being unknown.
const char* const kSavePrototypes = R"(
Prototype Lamp {};
Prototype Gate {};
)";

class SaveDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Runs again for each test, with no matching call in TearDown, so registering has to bear
        // repetition.
        SaveData::RegisterResourceType();
        ASSERT_TRUE(RTTIPrototype::ParseText(u32(std::strlen(kSavePrototypes)), m_defined, kSavePrototypes, false,
                                             "save.proto"));
    }
    void TearDown() override
    {
        for (RTTIPrototype* p : m_defined)
            p->Release();
        m_defined.Free();
        RTTIPrototype::UnregisterAll();
    }

    static RsManager* Manager() { return Rs_BuiltinType(RsBuiltinType::SaveData).manager; }
    static std::string Written(const SaveData* data)
    {
        // The text is copied into a std::string, so the result outlives the stream.
        TextOutputDataStream out;
        SaveData::Write(data, out);
        return out.Finish().CStr();
    }
    // Reads the text into a new object (null for the null value); ok tells whether it read cleanly.
    static SaveData* ReadBack(const std::string& text, bool& ok, std::string* message = nullptr,
                              const char* source = nullptr)
    {
        TextInputDataStream in(text.c_str(), 0);
        in.SetSourceName(source);
        // Starts as null, so a null value that leaves it untouched and one that clears it look the
        // same to the caller.
        void* object = nullptr;
        ok = SaveData::Read(&object, in);
        // Fetched whether or not the read succeeded, and copied before the stream goes away.
        if (message != nullptr)
            *message = in.GetLastMessage();
        return static_cast<SaveData*>(object);
    }
    static void Destroy(SaveData* data)
    {
        // Goes through the manager that also creates objects of this type, not through delete;
        // this is the step after which the prototype references are expected to be gone.
        Manager()->Destroy(&Rs_BuiltinType(RsBuiltinType::SaveData), data);
    }

    Array<RTTIPrototype*> m_defined{MemoryTag::Prototype};
};

TEST_F(SaveDataTest, TheTypeIsRegisteredWithItsObjectManager)
{
    const RsTypeDescriptor& type = Rs_BuiltinType(RsBuiltinType::SaveData);
    EXPECT_STREQ(type.typeName, "SaveData");
    EXPECT_STREQ(type.extension, "SavDt");
    EXPECT_STREQ(type.description, "Savegame");
    ASSERT_NE(Manager(), nullptr);
    auto* made = static_cast<SaveData*>(Manager()->Create(&type));
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->GameState.IsEmpty());
    EXPECT_EQ(made->Fixups.Count(), 0u);
    EXPECT_EQ(made->Fixups.GetTag(), MemoryTag::Level);
    // With no fix-ups in the object, the size is that of the struct alone.
    EXPECT_EQ(Manager()->GetInstanceSize(&type, made), u32(sizeof(SaveData)));
    Destroy(made);
}

// Records with and without fix-ups come back as they were written, the prototypes by name.
TEST_F(SaveDataTest, RecordsRoundTripThroughTheirTextForm)
{
    RTTIPrototype* lamp = RTTIPrototype::FindByName("Lamp");
    ASSERT_NE(lamp, nullptr);
    struct Case
    {
        const char* name;
        const char* gameState;
        std::vector<std::pair<const char*, RTTIPrototype*>> fixups;
    };
    // DoorB has no prototype while its neighbours do, so a missing one has to keep its place in
    // the list and come back as null.
    const Case cases[] = {
        {"empty", "", {}},
        {"no fix-ups", "Ruined", {}},
        {"fix-ups", "Ruined", {{"DoorA", lamp}, {"DoorB", nullptr}, {"DoorC", RTTIPrototype::FindByName("Gate")}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SaveData data;
        data.GameState = Name::Intern(c.gameState);
        for (const auto& [entity, prototype] : c.fixups)
        {
            SaveData::Fixup& fixup = data.Fixups[data.Fixups.AddDefault()];
            fixup.Entity = Name::Intern(entity);
            fixup.Prototype = prototype;
            // Assigning the pointer does not count as a reference here, so the one the fix-up is
            // to hold is added by hand.
            if (prototype != nullptr)
                prototype->AddRef();
        }
        const std::string text = Written(&data);
        // Searching backwards from position 0 can only match at the start, so this tests that the
        // text begins with the type name.
        EXPECT_EQ(text.rfind("SaveData", 0), 0u) << text;
        bool ok = false;
        SaveData* back = ReadBack(text, ok);
        ASSERT_TRUE(ok) << text;
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GameState, data.GameState);
        // Stops here on a mismatch, since the loop below indexes both lists with one counter.
        ASSERT_EQ(back->Fixups.Count(), data.Fixups.Count()) << text;
        for (u32 i = 0; i < data.Fixups.Count(); ++i)
        {
            EXPECT_EQ(back->Fixups[i].Entity, data.Fixups[i].Entity) << i;
            EXPECT_EQ(back->Fixups[i].Prototype, data.Fixups[i].Prototype) << i;
        }
        // Writing the copy again must give the same text, which also covers anything written that
        // the comparisons above do not look at.
        EXPECT_EQ(Written(back), text);
        Destroy(back);
    }
}

// Each fix-up holds its own reference: two of one prototype hold two, destroying lets both go.
// An unknown prototype name leaves the fix-up without one and is logged with the file.
TEST_F(SaveDataTest, FixupsHoldOneReferenceEachToTheirPrototype)
{
    RTTIPrototype* lamp = RTTIPrototype::FindByName("Lamp");
    ASSERT_NE(lamp, nullptr);
    // Only the difference from this count matters, as the registered prototype is already
    // referenced elsewhere.
    const u32 before = lamp->GetRefCount();
    std::vector<std::string> warnings;
    // The lambda captures nothing and reaches the vector through the context pointer.
    const auto sink = [](void* context, u32, s32 level, const char* line)
    {
        if (level == kLogWarning)
            static_cast<std::vector<std::string>*>(context)->push_back(line);
    };
    Log::Get().AddSink(sink, &warnings);
    bool ok = false;
    // A and B name Lamp and account for the two extra references. C names an unknown prototype and
    // causes the single warning, while D has an empty value and must cause none. The read still
    // counts as successful.
    SaveData* data = ReadBack("SaveData{GameState=Night;Fixups=[Fixup{Entity=A;Prototype=Lamp;},"
                              "Fixup{Entity=B;Prototype=Lamp;},Fixup{Entity=C;Prototype=Nowhere;},"
                              "Fixup{Entity=D;Prototype=;}];}",
                              ok, nullptr, "Saves/Night.SavDt");
    // Removed before the first assertion: a failing ASSERT returns at once and would leave the log
    // with a pointer to a vector that is gone.
    Log::Get().RemoveSink(&warnings, sink);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("Saves/Night.SavDt"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("\"C\""), std::string::npos) << warnings[0];
    ASSERT_TRUE(ok);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->Fixups.Count(), 4u);
    EXPECT_EQ(lamp->GetRefCount(), before + 2);
    EXPECT_EQ(data->Fixups[2].Entity, Name::Intern("C"));
    EXPECT_EQ(data->Fixups[2].Prototype, nullptr);
    Destroy(data);
    EXPECT_EQ(lamp->GetRefCount(), before);
}

// A null value writes the stream's null value and reads back as no object; a fix-up list that
// does not open with "[" is reported.
TEST_F(SaveDataTest, NullValuesAndListsWithoutTheirBracket)
{
    const std::string null = Written(nullptr);
    EXPECT_EQ(null.find("SaveData"), std::string::npos) << null;
    bool ok = false;
    EXPECT_EQ(ReadBack(null, ok), nullptr);
    // Tells a null value that was read properly from a failed read, which may also give no object.
    EXPECT_TRUE(ok);

    std::string message;
    SaveData* data = ReadBack("SaveData{Fixups=Fixup{Entity=A;Prototype=Lamp;};}", ok, &message);
    EXPECT_FALSE(ok);
    EXPECT_NE(message.find("'['"), std::string::npos) << message;
    // A failed read may or may not leave an object. If it does, the object must hold no fix-ups
    // and still has to be destroyed.
    if (data != nullptr)
    {
        EXPECT_EQ(data->Fixups.Count(), 0u);
        Destroy(data);
    }
}
} // namespace
