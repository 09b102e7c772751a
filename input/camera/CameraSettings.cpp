#include "input/camera/CameraSettings.h"

#include "input/camera/CameraManager.h"

#include "input/config/RecordResource.h"

#include "core/Enum.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"

#include <typeinfo>

QUILL_RECORD_DEFINE(CameraSpring, &CameraSpring::DeclareAttributes)
QUILL_RECORD_DEFINE(IdealSpherical, &IdealSpherical::DeclareAttributes)
QUILL_RECORD_DEFINE(TransientIdealSpherical, &TransientIdealSpherical::DeclareAttributes)
QUILL_RECORD_DEFINE(CameraSettings, &CameraSettings::DeclareAttributes)

#define QUILL_CAMERA_VALUE(Class, Type, field)                                                                     \
    list.Add(new ReferenceAttribute<Type>(#field, false, QUILL_MEMBER_POSITION(Class, field)))
#define QUILL_CAMERA_ARRAY(Type, field, count, index)                                                              \
    list.Add(new ArrayAttribute<Type>(#field, false, QUILL_MEMBER_POSITION(CameraSettings, field), count,          \
                                      &typeid(index)))

void CameraSpring::DeclareAttributes(AttributeArray& list)
{
    QUILL_CAMERA_VALUE(CameraSpring, bool, Enabled);
    QUILL_CAMERA_VALUE(CameraSpring, float, Strength);
}

void IdealSpherical::DeclareAttributes(AttributeArray& list)
{
    QUILL_CAMERA_VALUE(IdealSpherical, bool, Enabled);
    QUILL_CAMERA_VALUE(IdealSpherical, float, Ideal);
    QUILL_CAMERA_VALUE(IdealSpherical, float, Speed);
}

void TransientIdealSpherical::DeclareAttributes(AttributeArray& list)
{
    // The reflected fields are those of the ideal; the run-time ones are not.
    QUILL_CAMERA_VALUE(TransientIdealSpherical, bool, Enabled);
    QUILL_CAMERA_VALUE(TransientIdealSpherical, float, Ideal);
    QUILL_CAMERA_VALUE(TransientIdealSpherical, float, Speed);
}

CameraSettings::CameraSettings()
{
    NaturalIdealSettings[kCAMAXIS_Radius].Enabled = true;
    NaturalIdealSettings[kCAMAXIS_Radius].Ideal = 5.0f;
    NaturalIdealSettings[kCAMAXIS_Radius].Speed = 1.0f;
    NaturalIdealSettings[kCAMAXIS_Azimuth].Speed = 0.1f;
    NaturalIdealSettings[kCAMAXIS_Altitude].Enabled = true;
    NaturalIdealSettings[kCAMAXIS_Altitude].Ideal = -10.0f;
    NaturalIdealSettings[kCAMAXIS_Altitude].Speed = 0.2f;
}

void CameraSettings::DeclareAttributes(AttributeArray& list)
{
    QUILL_CAMERA_VALUE(CameraSettings, float, StrafingFactor);
    QUILL_CAMERA_VALUE(CameraSettings, Range<float>, StrafingLerpFacingRange);
    QUILL_CAMERA_VALUE(CameraSettings, float, MinStrafingFactor);
    QUILL_CAMERA_VALUE(CameraSettings, float, FieldOfView);
    QUILL_CAMERA_VALUE(CameraSettings, float, MinAltitude);
    QUILL_CAMERA_VALUE(CameraSettings, float, MaxAltitude);
    QUILL_CAMERA_VALUE(CameraSettings, float, YawClamp);
    QUILL_CAMERA_VALUE(CameraSettings, float, RotationSensitivity);
    QUILL_CAMERA_VALUE(CameraSettings, s32, AccuracyAdjustment);
    QUILL_CAMERA_ARRAY(vec3, TargetOffsets, kTARGET_Num, CameraTargetType);
    QUILL_CAMERA_ARRAY(bool, TargetOffsetsWorldOriented, kTARGET_Num, CameraTargetType);
    QUILL_CAMERA_ARRAY(bool, TargetScreenSpaceOffsets, kTARGET_Num, CameraTargetType);
    QUILL_CAMERA_ARRAY(float, MaxTargetWorldOffsets, kTARGET_Num, CameraTargetType);
    QUILL_CAMERA_ARRAY(float, ScreenSpaceOffsetFacingThresholds, kTARGET_Num, CameraTargetType);
    QUILL_CAMERA_ARRAY(float, TargetOffsetSpringKs, kTARGET_Num, CameraTargetType);
    QUILL_CAMERA_ARRAY(float, TargetPanningSpringKs, kTARGET_Num, CameraTargetType);
    QUILL_CAMERA_VALUE(CameraSettings, float, SecondaryTargetAzimuthTolerance);
    QUILL_CAMERA_VALUE(CameraSettings, float, SecondaryTargetAltitudeTolerance);
    QUILL_CAMERA_VALUE(CameraSettings, bool, EnableAltitudeRadiusAdjustment);
    QUILL_CAMERA_VALUE(CameraSettings, bool, EnableLeftStickInput);
    QUILL_CAMERA_VALUE(CameraSettings, bool, AlwaysSnap);
    QUILL_CAMERA_VALUE(CameraSettings, bool, EnableHeavyMetalDisc);
    QUILL_CAMERA_VALUE(CameraSettings, bool, EnableCollision);
    QUILL_CAMERA_VALUE(CameraSettings, bool, CollideWithObscuringObjects);
    QUILL_CAMERA_VALUE(CameraSettings, bool, UseAltitudeObstacleAvoidance);
    QUILL_CAMERA_VALUE(CameraSettings, bool, EnableTargetChase);
    QUILL_CAMERA_VALUE(CameraSettings, bool, AllowCameraHint);
    QUILL_CAMERA_VALUE(CameraSettings, bool, AllowCameraShake);
    QUILL_CAMERA_VALUE(CameraSettings, bool, AllowVehicleFOV);
    QUILL_CAMERA_VALUE(CameraSettings, Range<float>, HMDPitchRange);
    QUILL_CAMERA_VALUE(CameraSettings, float, UpHillHMDPitchScale);
    QUILL_CAMERA_VALUE(CameraSettings, float, DownHillHMDPitchScale);
    QUILL_CAMERA_VALUE(CameraSettings, Range<float>, HMDInnerRadiusPitchRange);
    QUILL_CAMERA_VALUE(CameraSettings, Range<float>, HMDRadiusOffsets);
    QUILL_CAMERA_VALUE(CameraSettings, bool, HeavyMetalDiscAffectsRadius);
    QUILL_CAMERA_VALUE(CameraSettings, bool, EnableTargetSpring);
    QUILL_CAMERA_VALUE(CameraSettings, bool, VerticalOnlyTargetSpring);
    QUILL_CAMERA_VALUE(CameraSettings, float, TargetSpringK);
    QUILL_CAMERA_VALUE(CameraSettings, CameraTargetPanning, TargetPanningOverride);
    QUILL_CAMERA_ARRAY(CameraSpring, SphericalSprings, kCAMAXIS_Num, CameraAxis);
    QUILL_CAMERA_ARRAY(IdealSpherical, NaturalIdealSettings, kCAMAXIS_Num, CameraAxis);
    QUILL_CAMERA_ARRAY(TransientIdealSpherical, ImmediateIdealSettings, kCAMAXIS_Num, CameraAxis);
    QUILL_CAMERA_VALUE(CameraSettings, vec3, MaxSphericalAccel);
    QUILL_CAMERA_VALUE(CameraSettings, vec3, MaxSphericalVelocity);
    QUILL_CAMERA_VALUE(CameraSettings, bool, UseFixedCamPos);
    QUILL_CAMERA_VALUE(CameraSettings, vec3, FixedCamPos);
    QUILL_CAMERA_VALUE(CameraSettings, vec3, FixedCamRot);
    QUILL_CAMERA_VALUE(CameraSettings, bool, UnlockFixedCamYAxis);
}

void RegisterCameraEnums()
{
    Enum::AddValue(typeid(CameraAxis), "kCAMAXIS_Radius", kCAMAXIS_Radius);
    Enum::AddValue(typeid(CameraAxis), "kCAMAXIS_Azimuth", kCAMAXIS_Azimuth);
    Enum::AddValue(typeid(CameraAxis), "kCAMAXIS_Altitude", kCAMAXIS_Altitude);
    static const char* const kPriorities[kCP_Num] = {
        "kCP_Exploration", "kCP_Melee",        "kCP_MeleeOverride",     "kCP_Soloing",          "kCP_ZTargeting",
        "kCP_ZTargetingOverride", "kCP_Boost", "kCP_Hover",             "kCP_MovementOverride", "kCP_Driving",
        "kCP_DrivingMelee", "kCP_Deployed",    "kCP_DeployedActivity",  "kCP_CoopZTargeting",   "kCP_NestedInteraction",
        "kCP_DrivingNested", "kCP_DeployedNested", "kCP_Scripted",      "kCP_Death"};
    for (s32 i = 0; i < kCP_Num; ++i)
        Enum::AddValue(typeid(CameraPriorities), kPriorities[i], i);
    Enum::AddValue(typeid(CameraPriorities), "kCP_Num", kCP_Num);
    static const char* const kPanning[] = {"kCTP_Default", "kCTP_Left", "kCTP_Right", "kCTP_None", "kCTP_Freeze",
                                           "kCTP_Num"};
    for (s32 i = 0; i <= kCTP_Num; ++i)
        Enum::AddValue(typeid(CameraTargetPanning), kPanning[i], i);
    Enum::AddValue(typeid(CameraTargetType), "kTARGET_Primary", kTARGET_Primary);
    Enum::AddValue(typeid(CameraTargetType), "kTARGET_Secondary", kTARGET_Secondary);
    static const char* const kPlayerCameras[kCAMERA_Num] = {"kCAMERA_Chase", "kCAMERA_KillShot", "kCAMERA_Scripted",
                                                            "kCAMERA_Custom"};
    for (s32 i = 0; i < kCAMERA_Num; ++i)
        Enum::AddValue(typeid(PlayerCameras), kPlayerCameras[i], i);
}

namespace
{
RsObjectManager<CameraSettings> s_cameraSettingsManager(MemoryTag::Input);
} // namespace

void CameraSettings::RegisterResourceType()
{
    RecordResource<CameraSettings>::Register(RsBuiltinType::CameraSettings, s_cameraSettingsManager);
}

const CameraSettings* CameraSettings::Load(const char* name)
{
    return RecordResource<CameraSettings>::Load(RsBuiltinType::CameraSettings, name);
}
