#pragma once

#include "core/GradientNoise.h"
#include "effects/particles/ParticleSystemInstance.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

// Fixed seeds for every particle test: the cycle counter, the shared random table, the manager's
// float table and the noise table.
class ParticleTest : public ::testing::Test
{
protected:
    static constexpr u32 kCursorTableSize = 16384;

    void SetUp() override;
    void TearDown() override;

    // A fresh cursor at index 0 of the fixed float table.
    ParticleRandomCursor Cursor() const { return {m_floats.data(), kCursorTableSize, 0}; }

    // Settings with the derived values computed as a read from text would.
    static std::unique_ptr<ParticleSystemData> MakeData();
    static void Derive(ParticleSystemData& data);

    // An instance set up from `data` at `position`, constructed with the fixed cycle counter.
    std::unique_ptr<ParticleSystemInstance, void (*)(ParticleSystemInstance*)>
    MakeInstance(const ParticleSystemData& data, const vec3& position = {});

    // One tick as the manager runs it: preparation, then the update when asked.
    bool Tick(ParticleSystemInstance& instance, const ParticleSystemData& data, float dt,
              const vec3& camera = {0.0f, 0.0f, 0.0f});

    // A live instance of `count` particles spread along x by 0.1 with a drawn fade of 1, ready to
    // draw, held by the fixture: its settings draw in the transparent list, and in the bloom list
    // too when `bloom` is set.
    ParticleSystemInstance* Visible(u16 count, bool ribbon, bool toEmitter, bool bloom = true);
    void DropVisible();

    std::vector<float> m_floats;
    std::vector<std::unique_ptr<ParticleSystemData>> m_visibleData;
    std::vector<std::unique_ptr<ParticleSystemInstance, void (*)(ParticleSystemInstance*)>> m_visible;
    ParticleNoiseTable m_noise{};
    ParticleEnvironment m_environment;
    ParticleRandomCursor m_cursor{};
    RandomGenerator m_generator{99};
};

// Curves from keys: (time, value, tangent, variance).
AttributeCurve ParticleCurve(std::initializer_list<CurveKeyframe> keys);
AttributeCurve ConstantCurve(float value, float variance = 0.0f);
CurveKeyframe ParticleKey(float time, float value, float tangent = 0.0f, float variance = 0.0f);
