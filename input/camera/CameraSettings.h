#pragma once

#include "core/EntityRef.h"
#include "core/Vector.h"
#include "reflection/RTTIObject.h"

// The camera code's angle conversions, kept to the precision its numbers were tuned with.
inline constexpr float kCameraDegreesPerRadian = 57.29578f;
inline constexpr float kCameraRadiansPerDegree = 0.017453292f;

enum CameraPriorities : s32
{
    kCP_Exploration = 0,
    kCP_Melee = 1,
    kCP_MeleeOverride = 2,
    kCP_Soloing = 3,
    kCP_ZTargeting = 4,
    kCP_ZTargetingOverride = 5,
    kCP_Boost = 6,
    kCP_Hover = 7,
    kCP_MovementOverride = 8,
    kCP_Driving = 9,
    kCP_DrivingMelee = 10,
    kCP_Deployed = 11,
    kCP_DeployedActivity = 12,
    kCP_CoopZTargeting = 13,
    kCP_NestedInteraction = 14,
    kCP_DrivingNested = 15,
    kCP_DeployedNested = 16,
    kCP_Scripted = 17,
    kCP_Death = 18,
    kCP_Num = 19,
};

enum CameraTargetPanning : s32
{
    kCTP_Default = 0,
    kCTP_Left = 1,
    kCTP_Right = 2,
    kCTP_None = 3,
    kCTP_Freeze = 4,
    kCTP_Num = 5,
};

enum CameraAxis : s32
{
    kCAMAXIS_Radius = 0,
    kCAMAXIS_Azimuth = 1,
    kCAMAXIS_Altitude = 2,
    kCAMAXIS_Num = 3,
};

enum CameraTargetType : s32
{
    kTARGET_Primary = 0,
    kTARGET_Secondary = 1,
    kTARGET_Num = 2,
};

struct CameraSpring : Object
{
    QUILL_RECORD(CameraSpring)
public:
    bool Enabled = true;
    float Strength = 100.0f;
    static void DeclareAttributes(AttributeArray& list);
};

struct IdealSpherical : Object
{
    QUILL_RECORD(IdealSpherical)
public:
    bool Enabled = false;
    float Ideal = 0.0f;
    float Speed = 0.25f;
    static void DeclareAttributes(AttributeArray& list);
};

// An ideal the camera is driven to now, with the run-time state of reaching it.
struct TransientIdealSpherical : IdealSpherical
{
    QUILL_RECORD(TransientIdealSpherical)
public:
    float HoldTime = 0.0f;
    float Elapsed = 0.0f;
    bool Reached = true;
    static void DeclareAttributes(AttributeArray& list);
};

// How the game camera behaves: lens, altitude limits, resting pose, framing, collision, the
// ground-slope pitch and the fixed placement. Written by designers as reflected text.
struct CameraSettings : Object
{
    QUILL_RECORD(CameraSettings)
public:
    CameraSettings();

    float FieldOfView = 45.0f;
    float MinAltitude = -60.0f;
    float MaxAltitude = 40.0f;
    float YawClamp = -1.0f;
    float RotationSensitivity = -1.0f;
    s32 AccuracyAdjustment = 4;
    float StrafingFactor = 0.4f;
    Range<float> StrafingLerpFacingRange{-0.2f, 0.5f};
    float MinStrafingFactor = 0.0f;
    float SecondaryTargetAzimuthTolerance = 0.0f;
    float SecondaryTargetAltitudeTolerance = 0.0f;
    EntityRef TargetEntities[kTARGET_Num];
    vec3 TargetOffsets[kTARGET_Num];
    float MaxTargetWorldOffsets[kTARGET_Num] = {2.5f, 2.5f};
    bool TargetOffsetsWorldOriented[kTARGET_Num] = {};
    bool TargetScreenSpaceOffsets[kTARGET_Num] = {};
    float ScreenSpaceOffsetFacingThresholds[kTARGET_Num] = {0.5f, 0.5f};
    float TargetOffsetSpringKs[kTARGET_Num] = {10.0f, 10.0f};
    float TargetPanningSpringKs[kTARGET_Num] = {3.0f, 3.0f};
    vec3 MaxSphericalAccel = vec3(8.5f, 8.5f, 6.0f);
    vec3 MaxSphericalVelocity = vec3(10.0f, 500.0f, 500.0f);
    IdealSpherical NaturalIdealSettings[kCAMAXIS_Num];
    TransientIdealSpherical ImmediateIdealSettings[kCAMAXIS_Num];
    CameraSpring SphericalSprings[kCAMAXIS_Num];
    Range<float> HMDPitchRange{-40.0f, 40.0f};
    Range<float> HMDInnerRadiusPitchRange;
    Range<float> HMDRadiusOffsets;
    float DownHillHMDPitchScale = 1.0f;
    float UpHillHMDPitchScale = 1.0f;
    float TargetSpringK = 1000.0f;
    CameraTargetPanning TargetPanningOverride = kCTP_Default;
    bool EnableTargetChase = true;
    bool EnableAltitudeRadiusAdjustment = true;
    bool AllowCameraHint = true;
    bool EnableTargetSpring = true;
    bool VerticalOnlyTargetSpring = true;
    bool EnableHeavyMetalDisc = true;
    bool HeavyMetalDiscAffectsRadius = false;
    bool EnableLeftStickInput = false;
    bool EnableCollision = true;
    bool CollideWithObscuringObjects = false;
    bool UseAltitudeObstacleAvoidance = false;
    bool AlwaysSnap = false;
    bool AllowCameraShake = true;
    bool AllowVehicleFOV = true;
    bool UseFixedCamPos = false;
    vec3 FixedCamPos;
    vec3 FixedCamRot;
    bool UnlockFixedCamYAxis = false;
    bool OverrideActive = false;

    static void DeclareAttributes(AttributeArray& list);
    // Makes camera settings a text resource type ("CamSt").
    static void RegisterResourceType();
    // The named settings resource, requested and waited for; null when it cannot be had.
    static const CameraSettings* Load(const char* name);
};

// Registers the camera enumerations' names: the axes, the priorities and panning, the target types.
void RegisterCameraEnums();
