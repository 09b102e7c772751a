/*
 * Shifts the hair particles' current positions in up to three passes, each working on what the one
 * before left: a sine sway, a pull towards straight strands and a pull towards the rest shape. The
 * passes walk the strands back to back from particle 1, so strandCounts must match the particle
 * layout. Particle 0 is never moved; the last pass hangs each strand's first particle from it.
 */
#include "anim/verlet/Verlet.h"

#include "anim/verlet/VerletMath.h"

#include <cmath>

// Turbulence, straightening and stiffness of the hair strands; nothing for a plain simulation or
// while the ground plane holds the particles.
void Verlet::ApplyHairForces(float dt)
{
    if (groundCount == 1 || strandCount == 0 || !restRecords)
        return;

    const bool turbulent = std::fabs(turbulence.x) >= 0.00001f || std::fabs(turbulence.y) >= 0.00001f ||
                           std::fabs(turbulence.z) >= 0.00001f || std::fabs(turbulence.w) >= 0.00001f;
    if (iterations > 2 && turbulent && phases && wobbles)
    {
        vec4 b = turbulence * dt;
        const float t =
            turbulenceRootGain * carriedRootDisplacement.Length() + turbulenceOwnerGain * smoothedOwnerMotion.Length();
        b.x += t;
        b.y += t;
        b.z += t;
        u32 first = 1;
        for (u32 s = 0; s < strandCount; ++s)
        {
            const u32 m = u32(strandCounts[s]);
            // The sway grows with the square of the place along the strand: with m = 5, k = 2 gets
            // 4/16 = 0.25 and the tip 16/16 = 1, while the strand's first particle gets none. With
            // m = 1 this is zero, but the loop that divides by it does not run.
            const float spread = float(m - 1) * float(m - 1);
            const float phi1 = phases[s].x + 1.1f * elapsedTime * phaseSpeed1;
            const float phi2 = phases[s].y + 1.1f * elapsedTime * phaseSpeed2;
            float s1 = 0.0f;
            float s2 = 0.0f;
            for (u32 k = 1; k < m; ++k)
            {
                const u32 q = first + k;
                const float bend = float(k) * float(k) / spread;
                s1 = std::sin(phi1 + 1.7f * float(q));
                s2 = std::sin(1.2f * float(q) + phi2);
                current[q].x += b.x * bend * s1;
                current[q].y += b.y * bend * s2;
            }
            if (m > 1)
                wobbles[s] = vec4(s1, s2, 0.0f, 0.0f);
            first += m;
        }
    }

    if (hairStraightening > 0.0f)
    {
        const float g = dt * dt * hairStraightening;
        u32 first = 1;
        for (u32 s = 0; s < strandCount; ++s)
        {
            const u32 m = u32(strandCounts[s]);
            if (m >= 2)
            {
                vec4 r(restRecords[first].direction, 0.0f); // the record of particle first + 1
                vec4 p = current[first];
                for (u32 k = first + 1; k < first + m; ++k)
                {
                    const vec4 d = current[k] - p;
                    const float length = std::sqrt(VerletMath::Dot3(d, d));
                    if (length > 0.0f)
                    {
                        const vec4 u = VerletMath::Xyz(d) * (1.0f / length);
                        // For unit directions the push is zero when the segment continues the
                        // previous one, g at a right angle and 2g when it folds back.
                        current[k] = current[k] + r * (g * (1.0f - VerletMath::Dot3(u, r)));
                        r = u;
                    }
                    // Read after the move, so the next segment is measured from the shifted
                    // particle.
                    p = current[k];
                }
            }
            first += m;
        }
    }

    if (hairStiffness > 0.0f)
    {
        const float c = hairStiffness * 0.0005f;
        u32 first = 1;
        for (u32 s = 0; s < strandCount; ++s)
        {
            const u32 m = u32(strandCounts[s]);
            vec4 p = current[0];
            for (u32 k = first; k < first + m; ++k)
            {
                const HairRestRecord& rest = restRecords[k - 1];
                const vec4 target = p + vec4(rest.offset, 0.0f);
                const vec4 d = target - current[k];
                // With d zero the factor is 0.95 squared, 0.9025; the cap of 16 limits the step to
                // 0.008 of d per unit of hairStiffness.
                float factor = VerletMath::Dot3(d, d) * rest.inverseLengthSq + 0.95f;
                factor *= factor;
                factor = (factor < 16.0f ? factor : 16.0f) * c;
                // Saved before the move, unlike in the straightening: the next target hangs from
                // the unpulled position.
                p = current[k];
                current[k] = current[k] + VerletMath::Xyz(d) * factor;
            }
            first += m;
        }
    }
}
