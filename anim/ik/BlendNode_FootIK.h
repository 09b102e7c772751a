#pragma once

#include "anim/blend/BlendNode_Procedural.h"
#include "anim/ik/LegSetup.h"
#include "core/Array.h"
#include "core/Quat.h"

class Pose;
struct Rig;

// Keeps a character's feet on uneven ground after each evaluation: probes the ground under every
// ankle, bends each leg with the two-bone solver so that the ankle keeps its animated height above
// the ground, turns the foot to the slope and tells the owner which feet are planted. It sits on
// the kAP_FootIK layer. Legs beyond the eighth, and legs whose hip, knee or ankle the rig lacks,
// are left alone. The ground comes from the registered FootGround.
class BlendNode_FootIK final : public BlendNode_Procedural
{
public:
    static constexpr u32 kMaxLegs = 8;

    // One per bound leg, made at bind time ("Anim Runtime").
    struct LegState
    {
        vec3 legUp{0.0f, 1.0f, 0.0f};
        float plantedHeight = 0.0f;
        float raisedHeight = 0.0f;
        float lowestAnkleHeight = 0.0f;
        float highestAnkleHeight = 0.0f;
        float probeBelow = 0.0f;
        float probeAbove = 0.0f;
        float weightBlend = 0.4f;
        float footBlend = 0.5f;
        u8 hip = 255;
        u8 knee = 255;
        u8 ankle = 255;
        vec3 kneeAxis{0.0f, 0.0f, 1.0f};
        float kneeMinCos = 0.95f;
        float kneeMaxCos = -0.99f;
        float solveWeight = 0.0f;
        vec3 groundNormalDefault{0.0f, 1.0f, 0.0f};
        float heightOffset = 0.0f;
        quat footRotation;
    };

    struct Leg
    {
        LegState* state = nullptr; // owned; null while the leg is not bound
        vec3 plantedPosition;      // world position of the ankle when the foot was last planted
        u8 planted = 0;
        u8 justPlanted = 0;
        u8 suppressNextPlant = 0;
    };

    // useRayCasts clear lets a character on walkable ground use its physics' ground plane instead
    // of one ray per foot; alignAnkles enables probing and solving (with full solve).
    BlendNode_FootIK(const Array<LegSetup>& legSetups, bool useRayCasts, bool alignAnkles);
    ~BlendNode_FootIK() override;

    bool Update(float weight, float dt) override;
    void Bind(Skeleton* skeleton) override;
    void Unbind() override;
    void Apply(float* totals, Skeleton* skeleton) override;

    void SetGroundRotation(const quat& rotation) { m_groundRotation = rotation; }
    // A change of state unplants every foot; the next plant then is not reported as just planted.
    void ResetPlanting(u8 state);
    // Clear: the legs are only classified from the animation, every weight counting as 1.
    void SetFullSolve(bool fullSolve) { m_fullSolve = fullSolve ? 1 : 0; }
    bool IsFullSolve() const { return m_fullSolve != 0; }
    bool UsesRayCasts() const { return m_useRayCasts != 0; }
    bool AlignsAnkles() const { return m_alignAnkles != 0; }

    u32 GetLegCount() const { return m_legSetups.Count() < kMaxLegs ? m_legSetups.Count() : kMaxLegs; }
    const Leg& GetLeg(u32 i) const { return m_legs[i]; }
    const LegSetup& GetLegSetup(u32 i) const { return m_legSetups[i]; }

private:
    struct Context;
    void FreeLegStates();
    bool MakeLegState(const Rig& rig, const Pose& pose, const LegSetup& setup, u8 hip, u8 knee, u8 ankle,
                      LegState& out) const;
    // Probes, solves and answers whether the foot is planted.
    bool ProbeAndSolve(Leg& leg, Pose& pose, const Context& context, bool fullWeight);
    void SolveLeg(LegState& state, Pose& pose, const Context& context, const vec3& groundPoint,
                  const vec3& groundNormal, bool hit, bool fullWeight, float& plantedFactor);

    Array<LegSetup> m_legSetups{MemoryTag::AnimRuntime};
    Leg m_legs[kMaxLegs];
    u8 m_fullSolve = 1;
    u8 m_useRayCasts;
    u8 m_alignAnkles;
    u8 m_groundState = 0;
    quat m_groundRotation;
};
