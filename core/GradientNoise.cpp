#include "core/GradientNoise.h"

#include "core/MathUtil.h"

#include <utility>

GradientNoise::GradientNoise(MemoryTag tag)
{
    // Memory::Alloc stops the process after the out-of-memory callback, so the table is never null.
    m_gradients = static_cast<float*>(Memory::Alloc(kTableSize * sizeof(float), tag));
    InitTables(kDefaultStart);
}

GradientNoise::~GradientNoise() { Memory::Free(m_gradients); }

void GradientNoise::InitTables(u32 start)
{
    m_generator.Reinit(start);
    m_start = start;
    for (u32 i = 0; i < 256; ++i)
        m_gradients[i] = 2.0f * (float(m_generator.NextUInt32()) * kRandomScale) - 1.0f;
    for (u32 i = 0; i < 258; ++i)
        m_gradients[256 + i] = m_gradients[i];

    for (u32 i = 0; i < 256; ++i)
        m_permutation[i] = i;
    // Every swap may reach any of the 256 slots, not only those up to n: the tables depend on
    // exactly this order of draws.
    for (u32 n = 255; n >= 1; --n)
        std::swap(m_permutation[n], m_permutation[m_generator.NextUInt32() & 255]);
    for (u32 i = 0; i < 258; ++i)
        m_permutation[256 + i] = m_permutation[i];
    m_built = true;
}

float GradientNoise::Noise1D(float x) const
{
    const float shifted = x + 4096.0f;
    if (!(std::fabs(shifted) < 9.2e18f)) // NaN or beyond any lattice index: no defined cell
        return 0.0f;
    const s64 i = s64(shifted);
    const float t = shifted - float(i);
    const float s = (3.0f - 2.0f * t) * t * t;
    const float g0 = m_gradients[m_permutation[i & 255]];
    const float g1 = m_gradients[m_permutation[(i + 1) & 255]];
    return g1 * (t - 1.0f) * s + g0 * t * (1.0f - s);
}

void ParticleNoiseTable::Build(ParticleNoiseTable& table, RandomGenerator& generator)
{
    const auto draw = [&generator] { return 2.0f * (float(generator.NextUInt32()) * kRandomScale) - 1.0f; };
    for (u32 i = 0; i < 256; ++i)
    {
        table.permutation[i] = i;
        table.gradients1D[i] = draw();
        float x = draw();
        float y = draw();
        const float length = std::sqrt(x * x + y * y);
        if (length >= kMathEpsilon)
        {
            x *= 1.0f / length;
            y *= 1.0f / length;
        }
        table.gradients2D[i][0] = x;
        table.gradients2D[i][1] = y;
    }
    for (u32 i = 0; i < 256; ++i)
        std::swap(table.permutation[i], table.permutation[generator.NextUInt32() & 255]);
}
