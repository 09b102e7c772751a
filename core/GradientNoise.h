#pragma once

#include "core/Memory.h"
#include "core/Random.h"

// One-dimensional gradient noise for camera shake and attribute animation. Each object owns its
// tables and its generator, so two objects built from the same start value agree everywhere.
class GradientNoise
{
public:
    static constexpr u32 kDefaultStart = 12345;

    // Allocates the gradient table under `tag` and builds the tables from kDefaultStart.
    explicit GradientNoise(MemoryTag tag);
    ~GradientNoise();
    GradientNoise(const GradientNoise&) = delete;
    GradientNoise& operator=(const GradientNoise&) = delete;

    // Rebuilds both tables from a start value.
    void InitTables(u32 start);
    // 0 at every integer, within [-1, 1], continuous. Expects x above -4096: below it the
    // truncation no longer follows the integer lattice.
    float Noise1D(float x) const;

    u32 GetStartValue() const { return m_start; }
    bool IsBuilt() const { return m_built; }

private:
    static constexpr u32 kTableSize = 514; // 256 entries and a copy of the first 258

    RandomGenerator m_generator;
    [[maybe_unused]] u32 m_dimension = 1;
    u32 m_start = kDefaultStart;
    u32 m_permutation[kTableSize];
    float* m_gradients = nullptr;
    bool m_built = false;
};

// The particle system's noise: a permutation, 1-D gradients and unit 2-D gradients, built once
// from a generator by the particle manager.
struct ParticleNoiseTable
{
    u32 permutation[256];
    float gradients1D[256];
    float gradients2D[256][2];

    static void Build(ParticleNoiseTable& table, RandomGenerator& generator);
};
