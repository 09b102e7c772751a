#pragma once

#include "core/Matrix.h"

struct WeatherLighting;

// The sun of the clock of the day. Angles are degrees.
namespace SunAngles
{
// -90 at midnight, 0 at 06:00, 90 at noon, up to 270 just before midnight.
float FromSecondsOfDay(float seconds);
// The sun angle held in [40, 140], so the shadow-casting light never comes from near the
// horizon; by night it mirrors the sun below the horizon (the moon's light).
float LightAngle(float sunAngle);
// RX(angle) × RZ(declination) × RY(rotation), as row vectors take it.
mat4 Matrix(float angle, float declination, float rotation);
} // namespace SunAngles

// The matrices of a blended lighting record: the light's from its light angle, the sun's from
// its sun angle, both with its blended declination and rotation.
namespace SceneLighting
{
void GetLightMatrix(const WeatherLighting& lighting, mat4& out);
void GetSunMatrix(const WeatherLighting& lighting, mat4& out);
} // namespace SceneLighting
