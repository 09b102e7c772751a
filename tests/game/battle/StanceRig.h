#pragma once

#include "anim/component/CoSkeleton.h"
#include "game/characters/CoLocomotionCharacter.h"
#include "tests/anim/AnimTestClips.h"

#include <gtest/gtest.h>

// A five-joint skeleton and animated legs for battle tests' entities: every valid clip handle plays
// one looping wave, so a stance's breathing starts when the legs take the stance. Lives as long as
// the entities given legs keep their skeletons.
class StanceRig
{
public:
    StanceRig()
    {
        EXPECT_TRUE(AnimTestClips::BuildFiveJointRig(m_rig));
        const u8 joints[] = {0, 1, 2, 3, 4};
        EXPECT_TRUE(AnimTestClips::MakeResource(s_clip, AnimTestClips::Wave(10, 5, true, 0), joints));
        CoLocomotionAnimation::SetAnimResolver([](AnimRef anim) { return anim.IsValid() ? &s_clip : nullptr; });
    }
    ~StanceRig() { CoLocomotionAnimation::SetAnimResolver(nullptr); }
    StanceRig(const StanceRig&) = delete;
    StanceRig& operator=(const StanceRig&) = delete;

    // A skeleton and legs in the stance.
    CoLocomotionCharacter* GiveLegs(Entity* entity, Stance& stance)
    {
        auto* skeleton = new CoSkeleton();
        skeleton->SetRig(&m_rig);
        entity->AddComponent(skeleton);
        auto* legs = new CoLocomotionCharacter();
        entity->AddComponent(legs);
        legs->ChangeStance(&stance, 0.0f);
        EXPECT_EQ(legs->GetCurrentStance(), &stance);
        return legs;
    }
    // The skeleton and legs taken off again.
    static void TakeLegs(Entity* entity)
    {
        (void)entity->RemoveComponentOfClass(CoLocomotionCharacter::StaticType());
        (void)entity->RemoveComponentOfClass(CoSkeleton::StaticType());
    }

private:
    static inline AnimResource s_clip;
    Rig m_rig;
};
