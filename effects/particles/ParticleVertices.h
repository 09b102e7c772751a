#pragma once

#include "core/Matrix.h"
#include "effects/particles/ParticleSystemData.h"

// One instance record of a quad particle (vertex type kVERTTYPE_Particle), 64 bytes.
struct QuadParticleVertex
{
    float x, y, z, t;
    float size, aspect, incandescence, user;
    float velocityX, velocityY, velocityZ, rotation;
    float red, green, blue, alpha;
};
static_assert(sizeof(QuadParticleVertex) == 64);

// One vertex of a ribbon strip (vertex type kVERTTYPE_Ribbon), 80 bytes; two per particle.
struct RibbonParticleVertex
{
    float x, y, z, t;
    float directionX, directionY, directionZ, u;
    float halfWidth, incandescence, user, zero;
    float axisX, axisY, axisZ, rotation;
    float red, green, blue, alpha;
};
static_assert(sizeof(RibbonParticleVertex) == 80);

// Writes count rounded up to 4 instance records (the records past count are padding copies).
// Only the fourth column of the view-projection matrix is read.
void BuildQuadParticleVertices(const mat4& matrix, const vec3& viewOffset, const ParticleSettings& data,
                               const Particle* records, const float* randomTable, u16 count, const vec3& origin,
                               float fade, QuadParticleVertex* out);

// Writes 2 x (count rounded up to 4) strip vertices and answers count; stores the total ribbon
// coordinate in all four lanes of ribbonLength when it is not null.
u32 BuildStripParticleVertices(const vec3& emitterPosition, const ParticleSettings& data, const RibbonParticle* records,
                               const float* randomTable, u16 count, float fade, const mat4& matrix,
                               RibbonParticleVertex* out, vec4* ribbonLength);

// The record copies a snapshot takes: the live records, then (ribbons with RibbonToEmitter) one
// record closing the strip at the emitter, then copies of the last record up to n. The ribbon
// copy answers the number of records with meaning.
void CopyParticlesForDraw48(u32 n, Particle* destination, const Particle* records, u16 count);
u32 CopyParticlesForDraw64(RibbonParticle* destination, const RibbonParticle* records, u16 count, u32 n, bool toEmitter,
                           const quat& rotation, const ParticleSettings& data, const float* randomTable);
