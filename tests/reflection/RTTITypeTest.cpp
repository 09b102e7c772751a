/*
 * Exercises runtime type records end to end: registration and lookup, kind tests, creating and
 * reading objects from text, message reference counts, Any, binary output and the Lua wrappers. A
 * small class tree supplies the records: Ghost derives from Dog and Dog from Animal, while Rock
 * and Note stand apart. The tests share one process-wide registry of types, so a record made in
 * one test stays visible to the others until it is destroyed. One test replaces the record found
 * under the name "Dog" for the rest of the run, so tests that read that name from text can get a
 * different record than Dog::StaticType(). The Lua tests each open their own state, but the chunk
 * loader and the glue are set through static calls and must be set up and shut down around that
 * state.
 */
#include "reflection/Any.h"
#include "reflection/BinaryOutputStream.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <atomic>
#include <string>
#include <thread>

namespace
{
class Animal : public RTTIObject
{
    QUILL_RTTI(Animal)
public:
    s32 Legs = 4;
    static void DeclareAttributes(AttributeArray& list)
    {
        list.Add(new ReferenceAttribute<s32>("Legs", false, QUILL_MEMBER_POSITION(Animal, Legs)));
    }
};
QUILL_RTTI_DEFINE(Animal, RTTIObject, MemoryTag::Object, RTTICreate<Animal>, &Animal::DeclareAttributes, nullptr)

int LuaBark(lua_State* state)
{
    // A Lua C function returns how many values it left on the stack, so the 1 hands "woof" to the
    // caller.
    lua_pushstring(state, "woof");
    return 1;
}

class Dog : public Animal
{
    QUILL_RTTI(Dog)
public:
    float Speed = 1.0f;
    static void DeclareAttributes(AttributeArray& list)
    {
        // Only the class's own member is added here; Legs reaches Dog through the parent's table,
        // which the lookup test checks.
        list.Add(new ReferenceAttribute<float>("Speed", false, QUILL_MEMBER_POSITION(Dog, Speed)));
    }
    static void LuaMethods(Array<LuaMethod>& methods) { methods.Add(LuaMethod{"Bark", &LuaBark}); }
};
QUILL_RTTI_DEFINE(Dog, Animal, MemoryTag::Object, RTTICreate<Dog>, &Dog::DeclareAttributes, &Dog::LuaMethods)

// Registered without a factory: abstract.
class Ghost final : public Dog
{
    QUILL_RTTI(Ghost)
};
// The null factory is what makes the type abstract. GetFactory still answers Dog's function, so
// abstractness must be asked through IsAbstract and not by testing the factory for null.
QUILL_RTTI_DEFINE(Ghost, Dog, MemoryTag::Object, nullptr, nullptr, nullptr)

class Rock final : public RTTIObject
{
    QUILL_RTTI(Rock)
public:
    double Weight = 0.0;
    Animal* Pet = nullptr;
    static void DeclareAttributes(AttributeArray& list)
    {
        list.Add(new ReferenceAttribute<double>("Weight", false, QUILL_MEMBER_POSITION(Rock, Weight)));
        // The pointee type matters: when read from text, this attribute takes an Animal or a Dog,
        // and refuses a Rock.
        list.Add(new ReferenceAttribute<Animal*>("Pet", false, QUILL_MEMBER_POSITION(Rock, Pet)));
    }
};
QUILL_RTTI_DEFINE(Rock, RTTIObject, MemoryTag::Object, RTTICreate<Rock>, &Rock::DeclareAttributes, nullptr)

class Note final : public Message
{
    QUILL_RTTI(Note)
public:
    static inline int s_destroyed = 0;
    // The count is static, so it outlives the notes it counts; a test that reads it has to reset
    // it first.
    ~Note() override { ++s_destroyed; }
};
QUILL_RTTI_DEFINE(Note, Message, MemoryTag::Object, RTTICreate<Note>, nullptr, nullptr)

class Listener final : public RTTIObject
{
public:
    u32 seenCount = 0;
    // Records the count while delivery is still going on, the one moment the holding reference can
    // be seen. The static_cast is valid because these tests send this listener nothing but Notes.
    void OnMessageReceived(Message& message) override { seenCount = static_cast<Note&>(message).GetRefCount(); }
};

// Types register on their first StaticType call; each test may run alone.
const bool kRegistered = []
{
    // The braced list is evaluated in full before the loop starts, so all five types are
    // registered even if one of the pointers turns out null.
    for (const RTTIType* type :
         {Animal::StaticType(), Dog::StaticType(), Ghost::StaticType(), Rock::StaticType(), Note::StaticType()})
        if (type == nullptr)
            return false;
    return true;
}();

TEST(RTTITypeTest, KindTest)
{
    struct Case
    {
        const RTTIType* type;
        const RTTIType* base;
        bool expected;
    };
    const Case cases[] = {
        {Dog::StaticType(), Dog::StaticType(), true},          // a type is a kind of itself
        {Dog::StaticType(), Animal::StaticType(), true},       //
        {Ghost::StaticType(), RTTIObject::StaticType(), true}, //
        {Animal::StaticType(), Dog::StaticType(), false},      // never of a descendant
        {Rock::StaticType(), Animal::StaticType(), false},     // unrelated at equal depth
        {nullptr, Animal::StaticType(), false},                //
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type != nullptr ? c.type->GetNameText() : "null");
        EXPECT_EQ(RTTIType::IsKindOf(c.type, c.base), c.expected);
    }
    EXPECT_TRUE(kRegistered);
    // Depth counts the parent links up to the root: Ghost to Dog, Dog to Animal, Animal to
    // RTTIObject makes 3.
    EXPECT_EQ(Ghost::StaticType()->GetDepth(), 3);
    // FamilyBelow answers the ancestor that sits directly under the given base. From Ghost the
    // chain reaches Dog just before Animal, so Dog is the family; a type outside the base's tree
    // gives null.
    EXPECT_EQ(RTTIType::FamilyBelow(Ghost::StaticType(), Animal::StaticType()), Dog::StaticType());
    EXPECT_EQ(RTTIType::FamilyBelow(Rock::StaticType(), Animal::StaticType()), nullptr);
    Dog dog;
    EXPECT_EQ(DynamicCast<Animal>(&dog), &dog);
    EXPECT_EQ(DynamicCast<Rock>(static_cast<RTTIObject*>(&dog)), nullptr);
}

TEST(RTTITypeTest, LookupsByNameAndTypeRecord)
{
    EXPECT_EQ(RTTIType::FindByName(Name::Intern("Dog")), Dog::StaticType());
    EXPECT_EQ(RTTIType::FindByName(Name::Intern("NoSuchType")), nullptr);
    // The class and the pointer to it are two separate keys that lead to the same record.
    EXPECT_EQ(RTTIType::FindByTypeInfo(&typeid(Dog)), Dog::StaticType());
    EXPECT_EQ(RTTIType::FindByTypeInfo(&typeid(Dog*)), Dog::StaticType());
    EXPECT_TRUE(RTTIType::IsKindOfTypeInfo(Dog::StaticType(), &typeid(Animal*)));
    EXPECT_FALSE(RTTIType::IsKindOfTypeInfo(Animal::StaticType(), &typeid(Dog*)));
    // The type's table of attributes holds its parent's too.
    EXPECT_NE(Dog::StaticType()->FindAttribute(Name::Intern("Legs")), nullptr);
    EXPECT_EQ(Dog::StaticType()->FindAttribute(Name::Intern("Weight")), nullptr);

    // A later registration under the same name wins; removing it restores nothing.
    {
        // The inner scope is the point: the record registers itself when built and takes its name
        // out when destroyed at the closing brace.
        RTTIType again(MemoryTag::Prototype, Name::Intern("Dog"), Animal::StaticType(), nullptr, nullptr, nullptr,
                       nullptr, nullptr, 0);
        EXPECT_EQ(RTTIType::FindByName(Name::Intern("Dog")), &again);
        // No type records given: they are the parent's, and the key table is untouched.
        EXPECT_EQ(again.GetTypeInfo(), &typeid(Animal));
        EXPECT_EQ(RTTIType::FindByTypeInfo(&typeid(Animal)), Animal::StaticType());
    }
    // The class's first record still exists and Dog::StaticType() still returns it, but its name
    // no longer leads to it.
    EXPECT_EQ(RTTIType::FindByName(Name::Intern("Dog")), nullptr);
    // Puts the name back for the tests that follow. It is static because later tests read "Dog"
    // from text and need the record after this test returns. Unlike the short-lived one above, it
    // carries the factory, attributes and Lua methods, so creating, reading and
    // GetLuaMethods('Dog') work through it.
    static RTTIType restore(MemoryTag::Object, Name::Intern("Dog"), Animal::StaticType(), &typeid(Dog), &typeid(Dog*),
                            RTTICreate<Dog>, &Dog::GetAttributes, &Dog::LuaMethods, u32(sizeof(Dog)));
    EXPECT_EQ(RTTIType::FindByName(Name::Intern("Dog")), &restore);
}

TEST(RTTITypeTest, AbstractTypesCreateNothing)
{
    EXPECT_TRUE(Ghost::StaticType()->IsAbstract());
    const Ghost direct; // the class itself can be built; its type just creates nothing
    EXPECT_EQ(direct.GetType(), Ghost::StaticType());
    EXPECT_EQ(Ghost::StaticType()->GetFactory(), Dog::StaticType()->GetFactory()); // kept, unused
    EXPECT_EQ(Ghost::StaticType()->CreateInstance(), nullptr);
    struct Case
    {
        const char* text;
        bool errors;
    };
    // A bare name at the very end: the block test meets the end of the text.
    const Case cases[] = {{"Ghost", true}, {"Ghost{Legs=2;} Dog{}", false}, {"Ghost;", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        TextInputDataStream in(c.text, 0);
        RTTIObject* slot = nullptr;
        // A known abstract type counts as a successful read even though the slot stays null, so
        // callers must check the slot as well as the result. An unknown name, by contrast, returns
        // false.
        EXPECT_TRUE(RTTIObject::CreateFromStream(in, slot));
        EXPECT_EQ(slot, nullptr);
        EXPECT_EQ(in.HasErrors(), c.errors);
    }
}

// A factory stores the record it is called with as the object's type: a record made at run time
// for a class (as a named prototype's own type is) creates objects that answer that record.
TEST(RTTITypeTest, AFactoryMadeObjectAnswersTheRecordThatMadeIt)
{
    // The size and the attribute function are Dog's because the factory builds a real Dog; only
    // the record differs. Having Dog as parent is what lets the DynamicCast below succeed.
    const RTTIType pony(MemoryTag::Object, Name::Intern("Pony"), Dog::StaticType(), nullptr, nullptr, RTTICreate<Dog>,
                        Dog::StaticType()->GetAttributesFunction(), nullptr, sizeof(Dog));
    RTTIObject* made = pony.CreateInstance();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetType(), &pony);
    EXPECT_NE(DynamicCast<Dog>(made), nullptr);
    // Deleted while pony is still in scope, so no object is left holding the address of a dead
    // record.
    delete made;
    RTTIObject* dog = Dog::StaticType()->CreateInstance();
    // The same factory function made both objects, yet they answer different records: the record
    // comes from the call, not from the class.
    EXPECT_EQ(dog->GetType(), Dog::StaticType());
    delete dog;
}

TEST(RTTITypeTest, CreateFromStreamChecksTheObjectInTheSlot)
{
    // A slot holding a Dog read as "Animal": the Dog's own list is used, so Speed is read too.
    Dog dog;
    // A filled slot is read into in place, which is why it may point at an object on the stack. A
    // null slot instead receives a new heap object that the caller must delete.
    RTTIObject* slot = &dog;
    TextInputDataStream asBase("Animal{Legs=3;Speed=9;}", 0);
    EXPECT_TRUE(RTTIObject::CreateFromStream(asBase, slot));
    EXPECT_EQ(slot, &dog);
    EXPECT_EQ(dog.Legs, 3);
    EXPECT_EQ(dog.Speed, 9.0f);

    // Another class's name would write through its member positions: refused, block skipped.
    Animal animal;
    slot = &animal;
    TextInputDataStream other("Rock{Weight=5;} Dog{Legs=1;}", 0);
    EXPECT_FALSE(RTTIObject::CreateFromStream(other, slot));
    EXPECT_EQ(slot, &animal);
    // Legs keeps its default of 4, which shows that the refused block wrote nothing into the
    // animal.
    EXPECT_EQ(animal.Legs, 4);
    EXPECT_TRUE(other.HasErrors());
    EXPECT_STREQ(other.GetLastMessage(), "'Rock' does not match the type 'Animal' of the object read into");
    // Reading goes on after the skipped block.
    RTTIObject* next = nullptr;
    EXPECT_TRUE(RTTIObject::CreateFromStream(other, next));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->GetType(), RTTIType::FindByName(Name::Intern("Dog"))); // the record that made it
    delete next;

    // A derived name into a base object is refused too.
    slot = &animal;
    // An Animal has no Speed to write to, so the object in the slot must be of the named type or a
    // descendant of it, not the other way round.
    TextInputDataStream derived("Dog{Speed=2;}", 0);
    EXPECT_FALSE(RTTIObject::CreateFromStream(derived, slot));

    // Unknown names clear the slot and skip their block, and leave no Name behind.
    TextInputDataStream unknown("Unicorn{Horns=1;} Animal{Legs=6;}", 0);
    slot = nullptr;
    EXPECT_FALSE(RTTIObject::CreateFromStream(unknown, slot));
    EXPECT_EQ(slot, nullptr);
    // LookUp mode only searches and gives an empty Name when there is none. Interning without it
    // would create the very name whose absence is being checked.
    EXPECT_TRUE(Name::Intern("Unicorn", Name::LookUp).IsEmpty());
    EXPECT_TRUE(RTTIObject::CreateFromStream(unknown, slot));
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(static_cast<Animal*>(slot)->Legs, 6);
    delete slot;
}

TEST(RTTITypeTest, ObjectPointersAcceptOnlyKindsOfThePointee)
{
    struct Case
    {
        const char* text;
        const char* petType; // null: no pet
        bool errors;
    };
    // A refused pet is an error on the stream but does not fail the read of the Rock around it, so
    // CreateFromStream returns true in all four cases. An empty value, as in the last case, is a
    // plain null pointer and no error.
    const Case cases[] = {
        {"Rock{Pet=Dog{Speed=3;};}", "Dog", false},
        {"Rock{Pet=Animal{};}", "Animal", false},
        {"Rock{Pet=Rock{Weight=1;};Weight=2;}", nullptr, true}, // a Rock is no Animal
        {"Rock{Pet=;}", nullptr, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        TextInputDataStream in(c.text, 0);
        RTTIObject* read = nullptr;
        ASSERT_TRUE(RTTIObject::CreateFromStream(in, read));
        Rock* rock = DynamicCast<Rock>(read);
        ASSERT_NE(rock, nullptr);
        EXPECT_EQ(in.HasErrors(), c.errors);
        // The pet's type is compared by its name text, which holds whichever record currently
        // answers for "Dog".
        if (c.petType == nullptr)
            EXPECT_EQ(rock->Pet, nullptr);
        else
            EXPECT_STREQ(rock->Pet->GetType()->GetNameText(), c.petType);
        // Rock does not delete its Pet, so the test must, and before the Rock that holds the
        // pointer goes. Deleting a null Pet does nothing.
        delete rock->Pet;
        delete rock;
    }
}

TEST(RTTITypeTest, ObjectArraysKeepNullEntries)
{
    Dog dog;
    RTTIObject* objects[] = {&dog, nullptr, &dog, nullptr};
    TextOutputDataStream out;
    DataStream::WriteObjectArray(out, 4, objects);
    // A comma follows each entry, the last included, and a null entry writes nothing before its
    // comma. Four commas therefore mean four entries; without the final one the trailing null
    // could not be told from the end of the array.
    EXPECT_STREQ(out.Finish().CStr(), "[Dog{Legs=4;Speed=1;},,Dog{Legs=4;Speed=1;},,]");
    TextInputDataStream in(out.Finish().CStr(), 0);
    Array<RTTIObject*> read;
    DataStream::ReadObjectArray(in, read);
    ASSERT_EQ(read.Count(), 4u);
    EXPECT_EQ(read[1], nullptr);
    EXPECT_EQ(read[3], nullptr);
    // One dog written twice comes back as two separate objects, so both are deleted. Sharing
    // between entries is not preserved.
    delete read[0];
    delete read[2];

    TextOutputDataStream floats;
    DataStream::WriteFloatArray(floats, 0, nullptr);
    TextInputDataStream floatsIn(floats.Finish().CStr(), 0);
    Array<float> values;
    // Starts with an element so that the read has something to drop: reading an empty array must
    // bring both the count and the capacity to 0.
    values.Add(1.0f);
    DataStream::ReadFloatArray(floatsIn, values);
    EXPECT_EQ(values.Count(), 0u);
    EXPECT_EQ(values.Capacity(), 0u);
}

TEST(RTTITypeTest, MessagesAreHeldWhileDelivered)
{
    Note::s_destroyed = 0;
    Listener listener;
    // The note is seen at count 1 and is destroyed when delivery lets go of it, so a sender that
    // keeps no reference of its own must not touch it afterwards.
    Message::Deliver(new Note(), listener);
    EXPECT_EQ(listener.seenCount, 1u);
    EXPECT_EQ(Note::s_destroyed, 1);

    Note* kept = new Note();
    // The extra reference makes the count 2 during delivery and 1 after it, so the note survives
    // until the Release below brings it to 0.
    kept->AddRef();
    Message::Deliver(kept, listener);
    EXPECT_EQ(listener.seenCount, 2u);
    EXPECT_EQ(Note::s_destroyed, 1);
    kept->Release();
    EXPECT_EQ(Note::s_destroyed, 2);
}

TEST(RTTITypeTest, AnyHoldsValuesByType)
{
    Dog dog;
    const Any pointer = Any::NewHolder(&dog);
    EXPECT_TRUE(pointer.IsType<Dog*>());
    EXPECT_TRUE(pointer.IsType<const Dog*>());
    EXPECT_TRUE(pointer.IsType<Animal*>()); // a derived pointer answers for its bases
    EXPECT_FALSE(pointer.IsType<Rock*>());
    // For a held pointer this is the address pointed to, not the address of the pointer stored in
    // the holder.
    EXPECT_EQ(pointer.GetValueAddress(), &dog);

    const Any number = Any::NewHolder(s32(3));
    EXPECT_TRUE(number.IsType<s32>());
    EXPECT_FALSE(number.IsType<float>()); // no numeric conversion
    EXPECT_FALSE(Any().IsType<s32>());

    // Copying an Any shares the holder and raises its count to 2; assigning an empty Any lets go
    // again, back to 1.
    Any shared = number;
    EXPECT_EQ(shared.GetHolder()->GetRefCount(), 2u);
    shared = Any();
    EXPECT_EQ(number.GetHolder()->GetRefCount(), 1u);

    // Releasing the last reference frees every String in the held array (the leak check sees it).
    Array<String> texts;
    // AddDefault returns the new element's index and runs before the indexing, so the element is
    // reached after the array has grown.
    texts[texts.AddDefault()].Assign("one");
    texts[texts.AddDefault()].Assign("two");
    Any held = Any::NewHolder(texts);
    EXPECT_EQ(held.Get<Array<String>>()->Count(), 2u);
}

TEST(RTTITypeTest, RegistrationWhileOtherThreadsLookUp)
{
    // Prototype types are registered on their own thread while the main thread looks types up.
    std::atomic<bool> done{false};
    std::atomic<bool> looking{false};
    std::thread registrar(
        [&]()
        {
            // Start only once the main thread is looking, so the two always overlap.
            while (!looking)
                std::this_thread::yield();
            // Each round has all twenty types registered at once before any is deleted, and the
            // twenty rounds give 400 registrations and as many removals for the lookups to meet.
            for (int round = 0; round < 20; ++round)
            {
                RTTIType* types[20];
                for (int i = 0; i < 20; ++i)
                {
                    const std::string name = "Proto" + std::to_string(i);
                    types[i] = new RTTIType(MemoryTag::Prototype, Name::Intern(name.c_str()), Dog::StaticType(),
                                            nullptr, nullptr, nullptr, nullptr, nullptr, 0);
                }
                for (RTTIType* type : types)
                    delete type;
            }
            done = true;
        });
    u32 found = 0;
    do
    {
        // The do-while runs this lookup at least once before done is checked, so found is above 0
        // however fast the registrar finishes. Animal stays registered throughout and must be
        // found despite the changes around it.
        found += RTTIType::FindByName(Name::Intern("Animal")) == Animal::StaticType();
        looking = true;
        // The result is dropped on purpose: Proto3 may be present or absent at this moment, and a
        // returned record could be deleted by the other thread at once.
        RTTIType::FindByName(Name::Intern("Proto3"));
    } while (!done);
    // After the join every prototype has been deleted, so the final lookup of Proto3 has one right
    // answer, null.
    registrar.join();
    EXPECT_GT(found, 0u);
    EXPECT_EQ(RTTIType::FindByName(Name::Intern("Proto3")), nullptr);
}

TEST(RTTITypeTest, BinaryOutputStreamAlignsAndSwaps)
{
    BinaryOutputStream out;
    out.GetBytes().AddZeroed(20);
    // 20 bytes are padded up to the next multiple of 16, which is 32. The second call finds the
    // position already aligned and adds nothing.
    out.Align(16);
    EXPECT_EQ(out.GetBytes().Count(), 32u);
    out.Align(16);
    EXPECT_EQ(out.GetBytes().Count(), 32u);
    EXPECT_EQ(out.GetLargestAlignment(), 16u);
    // A smaller alignment must not lower the recorded maximum. 32 is also a multiple of 4, so no
    // padding is added and the first integer below starts at byte 32.
    out.Align(4);
    EXPECT_EQ(out.GetLargestAlignment(), 16u);

    out.WriteUInt32(0x01020304u);
    out.SetSwap(true);
    out.WriteUInt32(0x01020304u);
    // Taken after both writes, since growing the array may move its storage. The unswapped integer
    // puts its low byte 4 first, the swapped one its high byte 1.
    const u8* bytes = out.GetBytes().Data() + 32;
    const u8 expected[] = {4, 3, 2, 1, 1, 2, 3, 4};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(bytes[i], expected[i]) << i;
}

// A real Lua state running the glue script from the demo data folder.
class LuaGlueTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_state = luaL_newstate();
        luaL_openlibs(m_state);
        // The loader has to be in place before InitLuaGlue, which fetches the glue script through
        // it. It passes on luaL_loadfile's status: zero with the chunk on the stack, or nonzero
        // with an error message there.
        RTTIObject::SetChunkLoader(
            [](const char* path, lua_State* state)
            {
                const std::string file = std::string(QUILL_DATA_DIR) + "/" + path;
                return luaL_loadfile(state, file.c_str());
            });
        RTTIObject::InitLuaGlue(m_state);
        lua_register(m_state, "GetLuaMethods", &RTTIObject::LuaGetLuaMethods);
    }
    void TearDown() override
    {
        // The glue is shut down while the state is still open; closing the state first would leave
        // the glue referring to a dead one.
        RTTIObject::ShutdownLuaGlue();
        lua_close(m_state);
    }

    // Runs a chunk and answers its first result as text (or the error).
    std::string Run(const char* chunk)
    {
        if (luaL_dostring(m_state, chunk) != 0)
        {
            // Copied into a std::string before the pop, because Lua keeps the text valid only
            // while the value is on the stack.
            std::string error = lua_tostring(m_state, -1);
            lua_pop(m_state, 1);
            return "error: " + error;
        }
        std::string result = lua_isnil(m_state, -1) ? "nil" : luaL_tolstring_compat();
        // Clears the whole stack, not just the result, so a test must not leave values there that
        // it needs after a Run. The tests store them in globals instead.
        lua_settop(m_state, 0);
        return result;
    }
    std::string luaL_tolstring_compat()
    {
        // lua_tostring gives null for booleans, so they are handled first. Numbers and strings
        // convert, and anything else is reported by its type name.
        if (lua_isboolean(m_state, -1))
            return lua_toboolean(m_state, -1) ? "true" : "false";
        const char* text = lua_tostring(m_state, -1);
        return text != nullptr ? text : lua_typename(m_state, lua_type(m_state, -1));
    }

    lua_State* m_state = nullptr;
};

TEST_F(LuaGlueTest, WrapperLivesWithItsObject)
{
    Dog* dog = new Dog();
    Lua::PushRTTIObject(m_state, dog);
    ASSERT_TRUE(lua_istable(m_state, -1));
    // Pops the wrapper and keeps it reachable from the chunks, so it also stays alive after the
    // object is deleted.
    lua_setglobal(m_state, "wrapper");
    EXPECT_NE(dog->GetLuaRef(), RTTIObject::kNoLuaRef);
    EXPECT_EQ(Run("return type(wrapper[2]) == 'userdata' and wrapper[2] == wrapper:GetPointer()"), "true");
    EXPECT_EQ(Run("return wrapper:IsValid()"), "true");

    // Pushing again gives the same wrapper.
    Lua::PushRTTIObject(m_state, dog);
    lua_setglobal(m_state, "again");
    // rawequal compares the tables themselves and bypasses any equality metamethod.
    EXPECT_EQ(Run("return rawequal(wrapper, again)"), "true");

    delete dog;
    // Deleting the object reaches into the wrapper and sets its pointer slot to false, so a script
    // still holding the wrapper gets nil from GetPointer instead of a stale address.
    EXPECT_EQ(Run("return wrapper[2]"), "false");
    EXPECT_EQ(Run("return wrapper:GetPointer()"), "nil");

    Lua::PushRTTIObject(m_state, nullptr);
    EXPECT_TRUE(lua_isnil(m_state, -1));
    lua_pop(m_state, 1);
}

TEST_F(LuaGlueTest, GetLuaMethodsChecksItsArguments)
{
    EXPECT_EQ(Run("return GetLuaMethods('Dog').Bark()"), "woof");
    // select('#') counts the returned values, which tells a call that returns nothing from one
    // that returns nil.
    EXPECT_EQ(Run("return select('#', GetLuaMethods())"), "0");
    EXPECT_EQ(Run("return select('#', GetLuaMethods('Dog', 'Dog'))"), "0");
    EXPECT_EQ(Run("return select('#', GetLuaMethods('NeverInternedTypeName'))"), "0");
    EXPECT_EQ(Run("return select('#', GetLuaMethods(5))"), "0");
    EXPECT_EQ(Run("return next(GetLuaMethods('Animal'))"), "nil"); // a type without methods: empty table
}

TEST(LuaGlueFailureTest, MissingScriptLeavesNoGlue)
{
    lua_State* state = luaL_newstate();
    RTTIObject::SetChunkLoader(
        [](const char*, lua_State* s)
        {
            // Mimics a failed load: a message on the stack and a nonzero status. InitLuaGlue must
            // remove the message, hence the check that the stack is empty.
            lua_pushstring(s, "cannot load: cannot bind");
            return 6;
        });
    RTTIObject::InitLuaGlue(state);
    EXPECT_EQ(lua_gettop(state), 0);
    Dog dog;
    // Without glue, pushing an object gives nil and takes no Lua reference, so the dog can be
    // destroyed with nothing to undo in Lua.
    Lua::PushRTTIObject(state, &dog);
    EXPECT_TRUE(lua_isnil(state, -1));
    EXPECT_EQ(dog.GetLuaRef(), RTTIObject::kNoLuaRef);
    RTTIObject::ShutdownLuaGlue();
    lua_close(state);
}
} // namespace

#include "reflection/DManipTypes.h"

namespace
{
TEST(DManipTypesTest, RegisteredAbstractWithTransformAttributes)
{
    // These types are looked up by name alone, so they must be registered before the first
    // FindByName.
    RegisterDManipTypes();
    const RTTIType* trigger = RTTIType::FindByName(Name::Intern("DManip_CoTriggerVolumeTarget"));
    const RTTIType* transform = RTTIType::FindByName(Name::Intern("DManip_TransformTarget"));
    const RTTIType* rotate = RTTIType::FindByName(Name::Intern("DManip_RotateWidget"));
    const RTTIType* target = RTTIType::FindByName(Name::Intern("DManip_Target"));
    ASSERT_NE(trigger, nullptr);
    EXPECT_TRUE(RTTIType::IsKindOf(trigger, transform));
    EXPECT_FALSE(RTTIType::IsKindOf(rotate, target));
    const RTTIType* group = RTTIType::FindByName(Name::Intern("DManip_XaStack::XaGroup"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetParent()->GetName(), Name::Intern("DManip_XaStack::XaCommand"));

    // Found by name, creating nothing.
    TextInputDataStream in("DManip_CoPointLightTarget{Scale=<1,1,1>;}", 0);
    RTTIObject* slot = nullptr;
    EXPECT_TRUE(RTTIObject::CreateFromStream(in, slot));
    EXPECT_EQ(slot, nullptr);

    const AttributeArray& list =
        RTTIType::FindByName(Name::Intern("DManip_CoPointLightTarget"))->GetAttributes();
    ASSERT_EQ(list.Count(), 4u);
    // Comparing each neighbouring pair is enough to show that the whole list is in order; it
    // starts at 1 because each step looks back one entry.
    for (u32 i = 1; i < list.Count(); ++i)
        EXPECT_TRUE(Attribute::NameLessThan(list[i - 1], list[i]));
    const Attribute* position = Attribute::FindInList(Name::Intern("Position"), list);
    ASSERT_NE(position, nullptr);
    // The masked value is 0 only when both bits are clear, so either one being set fails the
    // check.
    EXPECT_EQ(position->GetFlags() & (kAttrWritten | 0x2u), 0u);
}
} // namespace
