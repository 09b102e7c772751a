/*
 * Runs DrawParticlePass against a recording target and checks which buffer ranges it locks, what
 * it draws and what the buffers then hold. Snapshots are added to a ParticleFrame, and the pass
 * copies them into ring buffers and issues the draws. RecordingTarget keeps a text log for exact
 * call order and a list of draws for arithmetic on regions. The rings belong to the fixture, so
 * their position carries over from one pass to the next within a test.
 */
#include "ParticleFixture.h"

#include "effects/particles/ParticleSnapshot.h"

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
// Records every lock and draw; each buffer is a byte array filled with a poison byte when a lock
// discards it, so a reused region shows.
class RecordingTarget final : public ParticleDrawTarget
{
public:
    // Four of these bytes read as a float give a large negative number, which cannot match the
    // small x values the wrap test expects.
    static constexpr u8 kPoison = 0xCD;

    RecordingTarget()
        : m_quads(size_t(ParticleFrame::kQuadCapacity) * 64), m_ribbons(size_t(ParticleFrame::kRibbonCapacity) * 80)
    {
    }

    void* Lock(Buffer buffer, u32 first, u32 count, bool discard) override
    {
        // A discard poisons the whole buffer and not just the locked range, because everything
        // written earlier counts as lost. The pointer returned is already moved to record first,
        // at 64 bytes per quad or 80 per ribbon vertex.
        std::vector<u8>& bytes = buffer == kQuads ? m_quads : m_ribbons;
        if (discard)
            std::memset(bytes.data(), kPoison, bytes.size());
        log.push_back(std::string(buffer == kQuads ? "lock quads " : "lock ribbons ") + std::to_string(first) + " " +
                      std::to_string(count) + (discard ? " discard" : ""));
        return bytes.data() + size_t(first) * (buffer == kQuads ? 64 : 80);
    }
    void Unlock(Buffer buffer) override { log.push_back(buffer == kQuads ? "unlock quads" : "unlock ribbons"); }
    void DrawQuadInstances(u32 first, u32 count) override
    {
        log.push_back("instances " + std::to_string(first) + " " + std::to_string(count));
        draws.push_back({first, count, false});
    }
    void DrawRibbonStrip(u32 firstVertex, u32 triangles) override
    {
        log.push_back("strip " + std::to_string(firstVertex) + " " + std::to_string(triangles));
        draws.push_back({firstVertex, triangles, true});
    }

    struct Draw
    {
        // For quads these are instances; for a ribbon, count holds triangles and first a vertex.
        u32 first, count;
        bool ribbon;
    };
    std::vector<std::string> log;
    std::vector<Draw> draws;
    std::vector<u8> m_quads;
    std::vector<u8> m_ribbons;
};

using Lines = std::vector<std::string>;
} // namespace

class ParticleDrawTest : public ParticleTest
{
protected:
    ParticleRings m_rings;
    RecordingTarget m_target;
    mat4 m_matrix;
};

TEST_F(ParticleDrawTest, OneFrameLocksEachBufferOnceAndDrawsEverySnapshot)
{
    ParticleFrame frame;
    for (const auto& [count, ribbon, toEmitter] :
         {std::tuple{5, false, false}, std::tuple{64, false, false}, std::tuple{65, false, false},
          std::tuple{1, true, false}, std::tuple{5, true, true}})
        ASSERT_TRUE(frame.Add(*Visible(u16(count), ribbon, toEmitter), vec3{}));
    // Each system is padded to a multiple of four records: 5, 64 and 65 become 8, 64 and 68, which
    // also gives the draw starts 0, 8 and 72.
    EXPECT_EQ(frame.GetQuadTotal(), 8u + 64u + 68u);
    EXPECT_EQ(frame.GetRibbonTotal(), 4u + 8u);
    DrawParticlePass(frame, m_rings, m_target, m_matrix);
    // Ribbons take two vertices per record, so 12 records lock 24. The single-particle ribbon
    // draws nothing but keeps its 8 vertices, so the next strip starts at 8; its 10 triangles need
    // 12 vertices, one pair more than its five particles.
    EXPECT_EQ(m_target.log, (Lines{"lock quads 0 140", "lock ribbons 0 24", "unlock quads", "unlock ribbons",
                                   "instances 0 5", "instances 8 64", "instances 72 65", "strip 8 10"}));
}

TEST_F(ParticleDrawTest, SortKeysOutsideTheIntegerRangeSaturate)
{
    // An effect's sort bias is data: a depth whose key does not fit 64 bits sorts at the far end
    // it points to, and one that is no number sorts last.
    const struct
    {
        float depth;
        // A depth of 2 gives 32768, so one unit is 16384 steps. Converting an out-of-range float
        // or a NaN to an integer is undefined in C++, so these cases need explicit handling.
        s64 key;
    } cases[] = {{2.0f, 32768},
                 {1e30f, std::numeric_limits<s64>::max()},
                 {-1e30f, std::numeric_limits<s64>::min()},
                 {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<s64>::max()}};
    ParticleFrame frame;
    for (const auto& c : cases)
    {
        ParticleSystemInstance* instance = Visible(5, false, false);
        instance->sortKey = c.depth;
        ASSERT_TRUE(frame.Add(*instance, vec3{}));
        EXPECT_EQ(frame.GetSnapshots()[frame.GetSnapshots().Count() - 1]->sortKey, c.key) << c.depth;
    }
}

TEST_F(ParticleDrawTest, QuadTotalBeyondTheBufferLocksItsCapacityAndDropsWhatDoesNotFit)
{
    ParticleFrame frame;
    // 1500 systems of 64 fill the buffer exactly; one more particle (4 records after padding)
    // crosses the end.
    for (int i = 0; i < 1500; ++i)
        ASSERT_TRUE(frame.Add(*Visible(64, false, false), vec3{}));
    ASSERT_TRUE(frame.Add(*Visible(1, false, false), vec3{}));
    // 1500 * 64 + 4: the total is not clamped, only the lock is.
    EXPECT_EQ(frame.GetQuadTotal(), 96004u);
    DrawParticlePass(frame, m_rings, m_target, m_matrix);
    EXPECT_EQ(m_target.log.front(), "lock quads 0 96000");
    EXPECT_EQ(m_target.draws.size(), 1500u);
    // The system that did not fit is the last one added; its count is set to zero and it gets no
    // draw.
    EXPECT_EQ(frame.GetSnapshots()[1500]->count, 0u);
}

TEST_F(ParticleDrawTest, RingWrapsOnceWithADiscardAndNeverOverwritesTheFrame)
{
    for (int f = 0; f < 10; ++f)
    {
        ParticleFrame frame;
        for (int i = 0; i < 200; ++i)
            ASSERT_TRUE(frame.Add(*Visible(64, false, false), vec3{}));
        // Only this frame's regions can be checked, as a later discard poisons older ones. The log
        // is kept, so discards are counted over all ten frames.
        m_target.draws.clear();
        DrawParticlePass(frame, m_rings, m_target, m_matrix);
        // Every region drawn this frame still holds its own records (nothing poisoned or reused).
        for (const auto& draw : m_target.draws)
        {
            const QuadParticleVertex* records =
                reinterpret_cast<const QuadParticleVertex*>(m_target.m_quads.data()) + draw.first;
            // All systems share the same x pattern, so this finds poisoned records but not two
            // systems in one region; the spacing check below covers that.
            for (u32 k = 0; k < draw.count; ++k)
                ASSERT_EQ(records[k].x, float(k) * 0.1f) << "frame " << f;
        }
        for (u32 i = 1; i < m_target.draws.size(); ++i)
            EXPECT_GE(m_target.draws[i].first, m_target.draws[i - 1].first + 64u);
        DropVisible();
    }
    u32 discards = 0;
    for (const std::string& line : m_target.log)
        discards += line.find("discard") != std::string::npos ? 1u : 0u;
    // Seven frames reach 89,600; the eighth would end at 102,400, so it starts again at 0 with the
    // discard, and the last two follow it.
    EXPECT_EQ(discards, 1u); // 10 frames of 12,800 records pass the 96,000 once
}
