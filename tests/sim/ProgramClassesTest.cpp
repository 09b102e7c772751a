#include "app/AppLayers.h"
#include "app/GameApp.h"
#include "reflection/RTTIType.h"
#include "sim/SimRegistration.h"
#include "tests/sim/ProgramClassList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <string>
#include <unordered_set>

namespace
{
const auto& kClassNames = kProgramClassNames;

// The classes whose code exists so far; each later subsystem adds its own.
const char* const kBuilt[] = {
    "RTTIObject",
    "Message",
    "Entity",
    "Component",
    "CoTransform",
    "Action",
    "State",
    "Prototype",
    "CoActionQueue",
    "CoActionQueue::Default",
    "CoActionQueue::BaseState",
    "CoAmbientAnimator",
    "CoAmbientAnimator::BaseState",
    "CoAmbientAnimator::Idle",
    "CoDebugRender",
    "CoIncluder",
    "CoLocator",
    "CoDamageableBase",
    "TurnToAction",
    "OrientWithAction",
    "MovementAction",
    "MoveToPointAction",
    "MoveToEntityAction",
    "PathToPointAction",
    "PathToEntityAction",
    "FollowEntityAction",
};

// The class set the program registers at start-up: the engine's types, then the registrations of
// the later subsystems that the program adds (the simulation's, today).
TEST(ProgramClassesTest, RegisteredClassesAreFoundByTheirFullNameOnly)
{
    AppLayers::Get().AddTypeRegistration(&SimRegistration::RegisterProgramTypes);
    GameApp::RegisterEngineTypes();

    for (const char* name : kBuilt)
    {
        SCOPED_TRACE(name);
        const RTTIType* type = RTTIType::FindByName(Name::Intern(name));
        ASSERT_NE(type, nullptr);
        EXPECT_STREQ(type->GetNameText(), name);
    }

    const std::unordered_set<std::string> listed(std::begin(kClassNames), std::end(kClassNames));
    std::string missing;
    u32 missingCount = 0;
    u32 nestedChecked = 0;
    for (const char* name : kClassNames)
    {
        const RTTIType* type = RTTIType::FindByName(Name::Intern(name));
        if (type == nullptr)
        {
            ++missingCount;
            missing += missing.empty() ? "" : ", ";
            missing += name;
            continue;
        }
        EXPECT_STREQ(type->GetNameText(), name);
        // A nested class is never found by its last part alone, unless that part names a class
        // of its own.
        const char* colon = std::strstr(name, "::");
        if (colon != nullptr && listed.count(colon + 2) == 0)
        {
            ++nestedChecked;
            EXPECT_EQ(RTTIType::FindByName(Name::Intern(colon + 2)), nullptr) << name;
        }
    }
    EXPECT_GE(nestedChecked, 2u);
    EXPECT_EQ(sizeof(kClassNames) / sizeof(kClassNames[0]), 525u);
    std::cout << "Classes not registered yet (" << missingCount << "): " << missing << "\n";
}
} // namespace
