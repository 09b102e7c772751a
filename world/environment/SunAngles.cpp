/*
 * Turns the clock into a sun angle, the sun angle into a light angle, and either into a rotation
 * matrix for a blended lighting record.
 */
#include "world/environment/SunAngles.h"

#include "render/RenderSettings.h"

float SunAngles::FromSecondsOfDay(float seconds)
{
    return seconds * 360.0f / 86400.0f - 90.0f;
}

float SunAngles::LightAngle(float sunAngle)
{
    if (sunAngle < 40.0f)
        return sunAngle < -40.0f ? -sunAngle : 40.0f;
    if (sunAngle <= 140.0f)
        return sunAngle;
    if (sunAngle <= 220.0f)
        return 140.0f;
    // Falls from 140 just past 220 to 90 at 270, which meets the 90 that -90 gives, so midnight
    // causes no jump.
    return 140.0f - (sunAngle - 220.0f);
}

mat4 SunAngles::Matrix(float angle, float declination, float rotation)
{
    return mat4::RotationX(angle) * mat4::RotationZ(declination) * mat4::RotationY(rotation);
}

void SceneLighting::GetLightMatrix(const WeatherLighting& lighting, mat4& out)
{
    out = SunAngles::Matrix(lighting.sunAngle, lighting.sunDeclination, lighting.sunRotation);
}

void SceneLighting::GetSunMatrix(const WeatherLighting& lighting, mat4& out)
{
    out = SunAngles::Matrix(lighting.sunVisualsAngle, lighting.sunDeclination, lighting.sunRotation);
}
