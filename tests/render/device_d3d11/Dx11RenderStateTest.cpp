// Render-state blocks on the Direct3D 11 device: the keys, the setters' tables, the per-context
// and process-wide state caches, and the commit that sends only what changed.

#include "render/device_d3d11/Dx11RenderStateBlock.h"
#include "render/device_d3d11/Dx11StateCache.h"
#include "tests/render/device_d3d11/Dx11TestDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>

namespace
{
using namespace D3D11;
using Block = Dx11RenderStateBlock;

// A key is a number drawn from a whole description, and the caches find state objects by it. Two
// descriptions with one key therefore share one object, so a field the key misses can't be told
// apart later.
TEST(Dx11RenderStateBlockTest, KeysSeeEveryFieldButTheFractionsAndTheStencilReference)
{
    // The keys of an untouched block are the baseline that each case below is held against.
    const Block base;
    const u32 rasterizer = Block::RasterizerKey(base.rasterizer);
    const u32 depthStencil = Block::DepthStencilKey(base.depthStencil);
    const u32 blend = Block::BlendKey(base.blend);

    // Each change of one field, with whether the key must change.
    struct Case
    {
        const char* name;
        std::function<void(Block&)> change;
        bool keyChanges;
    };
    // Slope bias 2 changes the key while clamps of 0.25 and 0.5 don't, because a float counts only
    // without its fraction. The stencil reference stays out as well: Direct3D takes it beside the
    // state object when binding, not as part of it.
    const Case cases[] = {
        {"fill", [](Block& b) { b.rasterizer.FillMode = D3D11_FILL_WIREFRAME; }, true},
        {"depth bias", [](Block& b) { b.rasterizer.DepthBias = 4; }, true},
        {"slope bias 2", [](Block& b) { b.rasterizer.SlopeScaledDepthBias = 2.0f; }, true},
        {"bias clamp 0.25", [](Block& b) { b.rasterizer.DepthBiasClamp = 0.25f; }, false},
        {"bias clamp 0.5", [](Block& b) { b.rasterizer.DepthBiasClamp = 0.5f; }, false},
        {"antialiased lines", [](Block& b) { b.rasterizer.AntialiasedLineEnable = 1; }, true},
        {"depth enable", [](Block& b) { b.depthStencil.DepthEnable = 0; }, true},
        {"read mask", [](Block& b) { b.depthStencil.StencilReadMask = 0x0F; }, true},
        {"write mask", [](Block& b) { b.depthStencil.StencilWriteMask = 0x0F; }, true},
        {"back function", [](Block& b) { b.depthStencil.BackFace.StencilFunc = D3D11_COMPARISON_EQUAL; }, true},
        {"stencil reference", [](Block& b) { b.stencilRef = 9; }, false},
        {"alpha to coverage", [](Block& b) { b.blend.AlphaToCoverageEnable = 1; }, true},
        {"target 7 write mask", [](Block& b) { b.blend.RenderTarget[7].RenderTargetWriteMask = 1; }, true},
        {"target 0 factors swapped",
         [](Block& b)
         {
             b.blend.RenderTarget[0].SrcBlend = D3D11_BLEND_ZERO;
             b.blend.RenderTarget[0].DestBlend = D3D11_BLEND_ONE;
         },
         true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Block changed;
        c.change(changed);
        // All three keys are compared, so a case passes whichever description its change falls in,
        // and a case expecting no change must leave all of them alone.
        const bool differs = Block::RasterizerKey(changed.rasterizer) != rasterizer ||
                             Block::DepthStencilKey(changed.depthStencil) != depthStencil ||
                             Block::BlendKey(changed.blend) != blend;
        EXPECT_EQ(differs, c.keyChanges);
    }

    // Fields of equal value in different places give different keys: the order is part of it.
    Block early;
    // Both blocks differ from the defaults by a single 1, so a key that merely added its fields up
    // would come out the same for the two.
    early.rasterizer.DepthBias = 1;
    Block late;
    late.rasterizer.MultisampleEnable = 1;
    EXPECT_NE(Block::RasterizerKey(early.rasterizer), Block::RasterizerKey(late.rasterizer));
    Block first;
    first.blend.RenderTarget[0].BlendEnable = 1;
    Block last;
    last.blend.RenderTarget[7].BlendEnable = 1;
    EXPECT_NE(Block::BlendKey(first.blend), Block::BlendKey(last.blend));
}

TEST(Dx11RenderStateBlockTest, BlendModes)
{
    struct Case
    {
        u32 mode;
        bool blending;
        u32 source, dest, op, sourceAlpha, destAlpha;
        u8 writeMask;
        bool depthWrites;
    };
    const u32 one = D3D11_BLEND_ONE, zero = D3D11_BLEND_ZERO, sa = D3D11_BLEND_SRC_ALPHA,
              isa = D3D11_BLEND_INV_SRC_ALPHA, add = D3D11_BLEND_OP_ADD;
    // Write mask 7 is red, green and blue (1 + 2 + 4), so mode 4 leaves the target's alpha alone.
    // Mode 6 multiplies the target by the source colour; its alpha factor is the source alpha
    // because Direct3D 11 refuses colour factors in the alpha slots. Mode 7 takes the source away
    // from the target, and MIN in mode 9 ignores its factors.
    const Case cases[] = {
        {1, false, one, one, add, one, one, 15, true},
        {2, false, one, zero, add, one, zero, 15, true}, // factors untouched from the defaults
        {3, false, one, zero, add, one, zero, 15, true},
        {4, true, sa, isa, add, sa, isa, 7, false},
        {5, true, sa, one, add, sa, one, 15, false},
        {6, true, zero, D3D11_BLEND_SRC_COLOR, add, zero, sa, 15, false},
        {7, true, sa, one, D3D11_BLEND_OP_REV_SUBTRACT, sa, one, 15, false},
        {8, true, sa, isa, add, sa, isa, 15, false},
        {9, true, one, one, D3D11_BLEND_OP_MIN, one, one, 15, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        Block block;
        // The keys are filled first, so the zeros expected afterwards come from the setter. Zero
        // marks a key as out of date, and both are cleared even by modes such as 2 that end up
        // with the default values.
        block.ComputeKeys();
        block.SetBlendMode(c.mode);
        EXPECT_EQ(block.blendKey, 0u);
        EXPECT_EQ(block.depthStencilKey, 0u);
        // The mode goes to all the targets alike, not just to the first one.
        for (const D3D11_RENDER_TARGET_BLEND_DESC& t : block.blend.RenderTarget)
        {
            EXPECT_EQ(t.BlendEnable != 0, c.blending);
            EXPECT_EQ(t.SrcBlend, c.source);
            EXPECT_EQ(t.DestBlend, c.dest);
            EXPECT_EQ(t.BlendOp, c.op);
            EXPECT_EQ(t.SrcBlendAlpha, c.sourceAlpha);
            EXPECT_EQ(t.DestBlendAlpha, c.destAlpha);
            EXPECT_EQ(t.BlendOpAlpha, c.op);
            EXPECT_EQ(t.RenderTargetWriteMask, c.writeMask);
        }
        EXPECT_EQ(block.depthStencil.DepthEnable, 1);
        // A blending mode stops only the depth writes; the depth test above stays on.
        EXPECT_EQ(block.depthStencil.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL, c.depthWrites);
    }
    // The default mode and modes past the table change nothing, keys included.
    for (u32 mode : {0u, 10u, 0xFFFFFFFFu})
    {
        Block block;
        // Starting from mode 4 with its keys computed makes a silent return to the defaults, or a
        // cleared key, show up in the byte comparison.
        block.SetBlendMode(4);
        block.ComputeKeys();
        Block before = block;
        block.SetBlendMode(mode);
        EXPECT_EQ(std::memcmp(&block, &before, sizeof(Block)), 0) << mode;
    }
}

TEST(Dx11RenderStateBlockTest, StencilModesAndDepthFunctions)
{
    struct StencilCase
    {
        u32 mode;
        bool depthTarget;
        bool enabled;
        u8 writeMask;
        u32 pass, function, reference;
    };
    // The reference passed below is 0x1234, and only its low byte 0x34 arrives, as stencil values
    // have 8 bits. Modes that don't use it store 0. Mode 2 only tests, hence its write mask of 0.
    const StencilCase stencils[] = {
        {0, true, false, 0xFF, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS, 0},
        {1, true, true, 0xFF, D3D11_STENCIL_OP_REPLACE, D3D11_COMPARISON_ALWAYS, 0x34},
        {2, true, true, 0x00, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_EQUAL, 0x34},
        {3, true, true, 0xFF, D3D11_STENCIL_OP_INCR, D3D11_COMPARISON_ALWAYS, 0},
        {4, true, true, 0xFF, D3D11_STENCIL_OP_DECR, D3D11_COMPARISON_ALWAYS, 0},
        {2, false, false, 0xFF, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS, 0}, // no depth target: mode 0
    };
    for (const StencilCase& c : stencils)
    {
        SCOPED_TRACE(testing::Message() << c.mode << (c.depthTarget ? " with depth" : " without depth"));
        Block block;
        // Mode 1 leaves REPLACE and the reference 0x77 behind, so the row for mode 0 proves that
        // both are put back and not just that stencil is switched off.
        block.SetStencilMode(1, 0x77, true); // something to reset
        block.ComputeKeys();
        block.SetStencilMode(c.mode, 0x1234, c.depthTarget);
        EXPECT_EQ(block.depthStencilKey, 0u);
        const D3D11_DEPTH_STENCIL_DESC& d = block.depthStencil;
        EXPECT_EQ(d.StencilEnable != 0, c.enabled);
        EXPECT_EQ(d.StencilReadMask, 0xFF);
        EXPECT_EQ(d.StencilWriteMask, c.writeMask);
        for (const D3D11_DEPTH_STENCILOP_DESC* face : {&d.FrontFace, &d.BackFace})
        {
            EXPECT_EQ(face->StencilFailOp, D3D11_STENCIL_OP_KEEP);
            EXPECT_EQ(face->StencilDepthFailOp, D3D11_STENCIL_OP_KEEP);
            EXPECT_EQ(face->StencilPassOp, c.pass);
            EXPECT_EQ(face->StencilFunc, c.function);
        }
        EXPECT_EQ(block.stencilRef, c.reference);
    }
    // An unknown mode is ignored as a whole: the reference stays 5 instead of becoming 6, and the
    // operation stays that of mode 1.
    Block unknown;
    unknown.SetStencilMode(1, 5, true);
    unknown.SetStencilMode(5, 6, true);
    EXPECT_EQ(unknown.stencilRef, 5u);
    EXPECT_EQ(unknown.depthStencil.FrontFace.StencilPassOp, D3D11_STENCIL_OP_REPLACE);

    struct DepthCase
    {
        u32 before;
        bool inverted, reversed;
        u32 after;
    };
    // Inversion and reversed depth cancel out: LESS becomes GREATER_EQUAL when exactly one of them
    // is set, and LESS_EQUAL for none or both. EQUAL has no direction and is kept.
    const DepthCase depths[] = {
        {D3D11_COMPARISON_LESS, false, false, D3D11_COMPARISON_LESS_EQUAL},
        {D3D11_COMPARISON_LESS, true, true, D3D11_COMPARISON_LESS_EQUAL},
        {D3D11_COMPARISON_LESS, true, false, D3D11_COMPARISON_GREATER_EQUAL},
        {D3D11_COMPARISON_LESS, false, true, D3D11_COMPARISON_GREATER_EQUAL},
        {D3D11_COMPARISON_EQUAL, true, false, D3D11_COMPARISON_EQUAL},
    };
    for (const DepthCase& c : depths)
    {
        Block block;
        block.depthStencil.DepthFunc = c.before;
        block.SetDepthFunction(c.inverted, c.reversed);
        EXPECT_EQ(block.depthStencil.DepthFunc, c.after) << c.inverted << c.reversed;
    }

    // Kinds outside 1 to 3 keep the mode before them.
    const u32 culls[][2] = {
        {2, D3D11_CULL_FRONT}, {0, D3D11_CULL_FRONT}, {1, D3D11_CULL_BACK}, {4, D3D11_CULL_BACK}, {3, D3D11_CULL_NONE}};
    // One block runs through the whole table, so the row order matters: kind 0 must still show the
    // FRONT of kind 2 before it, and kind 4 the BACK of kind 1.
    Block block;
    for (const auto& c : culls)
    {
        block.SetCullMode(c[0]);
        EXPECT_EQ(block.rasterizer.CullMode, c[1]) << c[0];
    }
}

using Dx11RenderStateCommitTest = Dx11TestDevice;

TEST_F(Dx11RenderStateCommitTest, SendsOnlyWhatChangedAndEverythingAfterASceneStart)
{
    ID3D11DeviceContext* immediate = Immediate();
    m_context->CommitState();
    // The three are the rasterizer, depth-stencil and blend states. Taking the count also resets
    // it, so each check covers only the calls since the check before.
    EXPECT_EQ(TakeStateCalls(), 3u); // the scene start sends all three
    const Block defaults;
    ASSERT_NE(immediate->BoundRasterizerState(), nullptr);
    EXPECT_EQ(std::memcmp(&immediate->BoundRasterizerState()->Description(), &defaults.rasterizer,
                          sizeof(defaults.rasterizer)),
              0);
    EXPECT_EQ(immediate->BoundSampleMask(), 0xFFFFFFFFu);

    m_context->CommitState();
    EXPECT_EQ(TakeStateCalls(), 0u);

    m_context->SetBlendMode(Block::kBlendAdditive);
    m_context->CommitState();
    EXPECT_EQ(TakeStateCalls(), 2u); // blend, and depth writes off
    ASSERT_NE(immediate->BoundBlendState(), nullptr);
    EXPECT_EQ(immediate->BoundBlendState()->Description().RenderTarget[0].DestBlend, u32(D3D11_BLEND_ONE));
    EXPECT_EQ(immediate->BoundDepthStencilState()->Description().DepthWriteMask, u32(D3D11_DEPTH_WRITE_MASK_ZERO));
    // The setter clears the keys again even though the mode is the same, yet nothing is sent: the
    // commit goes by the state that results, not by whether a setter ran.
    m_context->SetBlendMode(Block::kBlendAdditive);
    m_context->CommitState();
    EXPECT_EQ(TakeStateCalls(), 0u);

    // A new stencil reference alone re-sends the depth-stencil state with it.
    m_context->SetStencilMode(1, 3);
    m_context->CommitState();
    EXPECT_EQ(TakeStateCalls(), 1u);
    // The reference is not part of the key, so going from 3 to 4 is noticed only because the
    // commit compares it separately.
    m_context->SetStencilMode(1, 4);
    m_context->CommitState();
    EXPECT_EQ(TakeStateCalls(), 1u);
    EXPECT_EQ(immediate->BoundStencilRef(), 4u);

    // A scene start drops what is known of the device's state, so all three go out again although
    // nothing wanted has changed.
    EXPECT_TRUE(m_context->BeginScene());
    m_context->CommitState();
    EXPECT_EQ(TakeStateCalls(), 3u);
    // After a commit the applied block equals the wanted one byte for byte, which is what lets the
    // next commit find nothing to do.
    EXPECT_EQ(std::memcmp(&m_context->AppliedState(), &m_context->WantedState(), sizeof(Block)), 0);
}

TEST_F(Dx11RenderStateCommitTest, ContextsShareObjectsAndTheDeviceReleasesThem)
{
    Dx11RenderContext* second = m_manager->CreateRenderContext();
    ASSERT_NE(second, nullptr);
    const u32 before = Gfx::Core::Get().LiveCount(Gfx::ObjectType::State);
    // These are direct writes to the description, past the setters that would clear the keys. That
    // does no harm here, as the fraction of the clamp isn't in the key.
    m_context->WantedState().rasterizer.DepthBiasClamp = 0.25f;
    second->WantedState().rasterizer.DepthBiasClamp = 0.5f; // the same key
    m_context->CommitState();
    second->CommitState();
    // Two contexts committing three states each make three objects, not six, because the second
    // context finds the first one's objects in the process-wide cache.
    EXPECT_EQ(Gfx::Core::Get().LiveCount(Gfx::ObjectType::State), before + 3);
    EXPECT_EQ(Dx11StateCaches::SharedCount(), 3u);
    // The first description made under a key serves everyone who asks for that key, so the 0.5 of
    // the second context is lost. Values differing only by a fraction can't be relied on to stay
    // apart.
    EXPECT_EQ(Immediate()->BoundRasterizerState()->Description().DepthBiasClamp, 0.25f);

    // The depth target's format decides the depth function and whether stencil is possible.
    EXPECT_EQ(m_context->BoundDepthFormat(), Dx11GraphicsManager::kTexFormatD24S8);
    m_context->SetDepthFunction(false);
    EXPECT_EQ(m_context->WantedState().depthStencil.DepthFunc, u32(D3D11_COMPARISON_LESS_EQUAL));
    m_context->SetBoundDepthFormat(Dx11RenderContext::kTexFormatD24FS8);
    // LESS is put back so that the second result starts from the same function as the first and
    // differs only through the reversed format.
    m_context->WantedState().depthStencil.DepthFunc = D3D11_COMPARISON_LESS;
    m_context->SetDepthFunction(false);
    EXPECT_EQ(m_context->WantedState().depthStencil.DepthFunc, u32(D3D11_COMPARISON_GREATER_EQUAL));
    m_context->SetBoundDepthFormat(Dx11RenderContext::kNoDepth);
    // With no depth bound, mode 1 falls back to mode 0, so the caller needn't check for a depth
    // target first.
    m_context->SetStencilMode(1, 9);
    EXPECT_EQ(m_context->WantedState().depthStencil.StencilEnable, 0);
    // The fixture's tear-down sees every state object gone with the device.
}

TEST_F(Dx11RenderStateCommitTest, ContextCacheFillsEmptyEntriesFirstThenReplacesTheOldest)
{
    // The cache takes the key from its caller and doesn't derive it, so this test can use easy
    // numbers such as 101.
    Dx11ContextStateCache<ID3D11RasterizerState> cache;
    const auto desc = [](s32 bias)
    {
        D3D11_RASTERIZER_DESC d = Block().rasterizer;
        d.DepthBias = bias;
        return d;
    };
    // Gathers the keys in use from all eight entries. An entry's key counts only if the entry
    // holds an object, and the set hides which entry it sits in.
    const auto keys = [&cache]
    {
        std::set<u32> held;
        for (u32 i = 0; i < 8; ++i)
            if (cache.HoldsAt(i))
                held.insert(cache.KeyAt(i));
        return held;
    };
    ID3D11RasterizerState* first = cache.Find(Device(), 101, desc(1));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(cache.HoldsAt(7)); // empty entries are taken from the last down
    for (s32 i = 2; i <= 8; ++i)
        ASSERT_NE(cache.Find(Device(), u32(100 + i), desc(i)), nullptr);
    EXPECT_EQ(keys(), (std::set<u32>{101, 102, 103, 104, 105, 106, 107, 108}));
    EXPECT_EQ(cache.Find(Device(), 101, desc(1)), first); // a hit, and now the newest

    // The hit made 101 the newest, which leaves 102 as the oldest, so 109 replaces 102. The next
    // new key, 110, then replaces 103.
    ASSERT_NE(cache.Find(Device(), 109, desc(9)), nullptr);
    EXPECT_EQ(keys(), (std::set<u32>{101, 103, 104, 105, 106, 107, 108, 109}));
    ASSERT_NE(cache.Find(Device(), 110, desc(10)), nullptr);
    EXPECT_EQ(keys(), (std::set<u32>{101, 104, 105, 106, 107, 108, 109, 110}));

    // An evicted key comes back from the process-wide cache as the same object.
    const u32 live = Gfx::Core::Get().LiveCount(Gfx::ObjectType::State);
    (void)cache.Find(Device(), 102, desc(2));
    // Looking 102 up pushes another key out of the eight entries, but no new state object is made.
    EXPECT_EQ(Gfx::Core::Get().LiveCount(Gfx::ObjectType::State), live);
    // This cache is a local of the test and not one of a context's, so it is released by hand
    // while the device still exists.
    cache.Release();
}

TEST_F(Dx11RenderStateCommitTest, ARefusedDescriptionLeavesTheDefaultStateAndIsNotKept)
{
    // Direct3D's cull modes start at 1, so the device refuses to create a state from this
    // description.
    m_context->WantedState().rasterizer.CullMode = 0; // not a cull mode
    m_context->CommitState();
    // A null rasterizer state is valid to bind and means Direct3D's defaults, so drawing can go on
    // after a refusal.
    EXPECT_EQ(Immediate()->BoundRasterizerState(), nullptr);
    EXPECT_EQ(Gfx::Core::Get().Errors().size(), 1u);
    Gfx::Core::Get().ClearErrors();
    // A usable mode afterwards gets its object in the normal way; the refusal doesn't stick to the
    // context.
    m_context->SetCullMode(Block::kCullNone);
    m_context->CommitState();
    ASSERT_NE(Immediate()->BoundRasterizerState(), nullptr);
    EXPECT_EQ(Immediate()->BoundRasterizerState()->Description().CullMode, u32(D3D11_CULL_NONE));
}
} // namespace
