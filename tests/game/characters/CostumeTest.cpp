/*
 * Checks a costume's defaults, its copying and destruction, its choice among four combat
 * prototypes, and its attribute list. The prototypes are traced ones that append their label to a
 * static list when they are destroyed, so a test can read the order in which the last references
 * went. The factory drops the creation's reference, which leaves the costumes as the only owners
 * and makes the reference counts exact. The list outlives each test, so the test that reads it
 * clears it first.
 */
#include "game/characters/Costume.h"

#include "reflection/RTTIPrototype.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
// Records the order in which prototypes are deleted.
std::vector<std::string>& DeletedPrototypes()
{
    static std::vector<std::string> s_deleted;
    return s_deleted;
}

class TracedPrototype final : public RTTIPrototype
{
public:
    explicit TracedPrototype(const char* label) : m_label(label) {}
    ~TracedPrototype() override { DeletedPrototypes().push_back(m_label); }

private:
    // Only the pointer is kept, so the label must outlive the prototype; the callers pass string
    // literals.
    const char* m_label;
};

// A prototype with no reference but the one the costume takes.
PrototypeRef Traced(const char* label)
{
    RTTIPrototype* prototype = new TracedPrototype(label);
    PrototypeRef ref(prototype);
    // This has to come after ref has taken its own reference: the count goes from 2 to 1. Released
    // first, the prototype would be deleted before ref could hold it.
    prototype->Release(); // the creation's own reference
    return ref;
}

TEST(CostumeTest, DefaultsAreNoneEverywhere)
{
    const Costume costume;
    EXPECT_TRUE(costume.CostumeAlias.IsEmpty());
    EXPECT_EQ(costume.OutfitRef.GetWord(), RsHandle::kNone);
    EXPECT_EQ(costume.CompanionCostumePowerStance.GetWord(), RsHandle::kNone);
    EXPECT_EQ(costume.CostumePieceAliases.Count(), 0u);
    EXPECT_FALSE(costume.CombatProto);
    EXPECT_FALSE(costume.FemaleCombatProtoUpgraded);
    // The flags are or-ed together, so the result is 0 only if all four are 0.
    EXPECT_EQ(costume.Acquired | costume.Disabled | costume.bHasActivePower | costume.PlayerOnly, 0);
    EXPECT_EQ(costume.UIName.GetCode(), -1);
    EXPECT_EQ(costume.UIWhereFoundDesc.GetCode(), -1);
    EXPECT_EQ(costume.UIHint.GetCode(), -1);
    for (s32 value : costume.unnamedValues)
        EXPECT_EQ(value, -1);
    EXPECT_EQ(costume.unnamedValueAfterHint, -1);
    EXPECT_EQ(costume.ActivePower, kAPT_Num);
    EXPECT_EQ(costume.DistToSendActivateMsg, 0.0f);
}

TEST(CostumeTest, CopiesCountPrototypesAndDestructionReleasesInReverseOrder)
{
    // Other tests here delete traced prototypes too, and their labels would spoil the exact
    // comparison at the end.
    DeletedPrototypes().clear();
    {
        Costume costume;
        costume.CostumeAlias = Name::Intern("Costume_Knight");
        costume.CostumePieceAliases.Add(Name::Intern("Knight_Helmet"));
        costume.CombatProto = Traced("male");
        costume.CombatProtoUpgraded = Traced("male+");
        costume.FemaleCombatProto = Traced("female");
        costume.FemaleCombatProtoUpgraded = Traced("female+");
        costume.trailingValues[5] = 77;
        {
            const Costume copy = costume;
            EXPECT_EQ(copy.CombatProto.Get(), costume.CombatProto.Get());
            EXPECT_EQ(costume.CombatProto.Get()->GetRefCount(), 2u);
            EXPECT_EQ(copy.CostumePieceAliases[0], Name::Intern("Knight_Helmet"));
            EXPECT_EQ(copy.trailingValues[5], 77);

            struct Case
            {
                bool female;
                bool upgraded;
                // A pointer to member lets a row name the field its two flags should select. All
                // four fields are set, so no row needs a fallback.
                PrototypeRef Costume::*field;
            };
            const Case cases[] = {{false, false, &Costume::CombatProto},
                                  {false, true, &Costume::CombatProtoUpgraded},
                                  {true, false, &Costume::FemaleCombatProto},
                                  {true, true, &Costume::FemaleCombatProtoUpgraded}};
            for (const Case& c : cases)
                EXPECT_EQ(copy.GetCombatPrototype(c.female, c.upgraded).Get(), (costume.*c.field).Get());
        }
        // A form the costume lacks falls back: the female upgraded to the female, the female to
        // the male forms, the upgraded to the plain one.
        {
            Costume partial;
            partial.CombatProto = costume.CombatProto;
            partial.FemaleCombatProto = costume.FemaleCombatProto;
            EXPECT_EQ(partial.GetCombatPrototype(true, true).Get(), costume.FemaleCombatProto.Get());
            EXPECT_EQ(partial.GetCombatPrototype(false, true).Get(), costume.CombatProto.Get());
            // Only the two male forms are set once the next line has run. A request for the female
            // upgraded form passes both empty female fields and lands on "male+", so the upgrade
            // is kept.
            partial.FemaleCombatProto.Reset();
            partial.CombatProtoUpgraded = costume.CombatProtoUpgraded;
            EXPECT_EQ(partial.GetCombatPrototype(true, false).Get(), costume.CombatProto.Get());
            EXPECT_EQ(partial.GetCombatPrototype(true, true).Get(), costume.CombatProtoUpgraded.Get());
        }
        // The copy and the partial costume have given back their references, so the costume's own
        // is the one left.
        EXPECT_EQ(costume.CombatProto.Get()->GetRefCount(), 1u);
        EXPECT_TRUE(DeletedPrototypes().empty());
    }
    // C++ destroys members in reverse order of declaration, so reordering the prototype fields in
    // Costume changes this list.
    const std::vector<std::string> order = {"female+", "female", "male+", "male"};
    EXPECT_EQ(DeletedPrototypes(), order);
}
TEST(CostumeTest, TheAttributeListNamesTheFieldsAndPrototypesTravelByName)
{
    std::vector<std::string> names;
    for (const Attribute* attribute : Costume::GetAttributes())
        names.push_back(attribute->GetName().Text());
    // An exact count, so adding or removing an attribute means changing this number too.
    EXPECT_EQ(names.size(), 29u);
    // These are the reflected names, which can differ from the members: OutfitRef is listed as
    // "Outfit".
    for (const char* wanted : {"CostumeAlias", "Outfit", "CombatProto", "FemaleCombatProtoUpgraded", "Acquired",
                               "UIWhereFoundDesc", "IconName", "UIHint", "ActivePower", "DistToSendActivateMsg"})
        EXPECT_NE(std::find(names.begin(), names.end(), wanted), names.end()) << wanted;

    // An unnamed prototype writes as the empty name and an unknown name reads as none.
    TextOutputDataStream out;
    AttributeValue<PrototypeRef>::Write(out, Traced("anonymous"));
    const std::string text = out.Finish().CStr();
    TextInputDataStream in(text.data(), int(text.size()));
    // The target starts out holding a prototype, so an empty result shows that the read cleared it
    // and did not just leave it alone.
    PrototypeRef read = Traced("replaced");
    AttributeValue<PrototypeRef>::Read(in, read);
    EXPECT_FALSE(read);
}
} // namespace
