/*
 * Drives the Direct3D 9 device through its public calls and compares return codes, pixels and the
 * frame records kept by Gfx::Core with what is expected. The fixture makes a window and a device
 * for each test, and its TearDown requires that no object is left alive. Calls reach the core as
 * they are made, and Present closes the current frame, which can then be read through Last().
 * Because the core and CallRecords are shared by the process, SetUp resets them before it creates
 * the device. Tests that expect a refusal go through ExpectRefused, which checks the error list
 * and empties it again.
 */
#include "platform/gfx/D3D9Device.h"

#include "platform/PlatformWindow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>

using namespace D3D9;

namespace
{
// Leaves every message to the default handling; the tests only need a window that exists.
std::int64_t PlainProc(Platform::WindowHandle window, std::uint32_t message, std::uint64_t wParam, std::int64_t lParam)
{
    return Platform::DefWindowProc(window, message, wParam, lParam);
}

// A shader token stream with a label comment, as the effect-pack writer makes them.
std::vector<DWORD> ShaderTokens(DWORD version, const char* label)
{
    std::vector<DWORD> tokens{version};
    // Always leaves room for a terminating zero: the 7 characters of "Blit/P0" take 2 words, while
    // 8 characters would take 3.
    const std::size_t textWords = std::strlen(label) / 4 + 1;
    // A comment token has 0xFFFE in its low half and its length in words above that. The length
    // covers the tag and the text but not the token itself, so "Blit/P0" gives 3 and the token
    // 0x0003FFFE.
    tokens.push_back(DWORD(0xFFFE | (textWords + 1) << 16));
    tokens.push_back(kLabelTag);
    std::vector<DWORD> text(textWords, 0);
    std::memcpy(text.data(), label, std::strlen(label));
    tokens.insert(tokens.end(), text.begin(), text.end());
    // A zero token, the no-operation instruction, is the whole body of the shader.
    tokens.push_back(0);
    tokens.push_back(kShaderEndToken);
    return tokens;
}

// Holds the device of one test along with the parameters it was created with, which tests change
// and pass to Reset.
class GfxDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Gfx::Core::Get().ResetControls();
        Gfx::Core::Get().SetPacing(false);
        // Cleared before the device is made, so the records of a test begin with its own
        // CreateDevice.
        CallRecords::Get().Clear();
        ASSERT_TRUE(Platform::InitSdl());
        Platform::WindowClass windowClass;
        windowClass.name = "GfxTest";
        windowClass.procedure = PlainProc;
        // The class may still be registered from an earlier test of this fixture, so only Failed
        // counts against it.
        ASSERT_NE(Platform::RegisterWindowClass(windowClass), Platform::ClassRegistration::Failed);
        m_window = Platform::CreateWindow("GfxTest", "Gfx", Platform::WS_OVERLAPPEDWINDOW, 0, 0, 320, 200);
        ASSERT_NE(m_window, nullptr);
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(m_d3d, nullptr);
        m_params.BackBufferWidth = 320;
        m_params.BackBufferHeight = 200;
        m_params.BackBufferFormat = D3DFMT_X8R8G8B8;
        m_params.BackBufferCount = 2;
        m_params.SwapEffect = D3DSWAPEFFECT_DISCARD;
        m_params.hDeviceWindow = m_window;
        m_params.Windowed = 1;
        m_params.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        // The creation test looks for these same flags, 0x54, in the call record.
        ASSERT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, m_window, 0x54, &m_params, &m_device), D3D_OK);
    }
    void TearDown() override
    {
        // The device is null when SetUp stopped before creating it.
        if (m_device)
            m_device->Release();
        m_d3d->Release();
        // Everything the tests made is gone once the device is.
        EXPECT_EQ(Gfx::Core::Get().LiveTotal(), 0u) << Gfx::Core::Get().LiveReport();
        Platform::ShutdownSdl();
    }

    // Makes the smallest declaration a draw can use: one element at the start of stream 0. The
    // caller gets the reference and has to release it, or TearDown finds it alive.
    IDirect3DVertexDeclaration9* MakeDeclaration()
    {
        // The list carries no count, so D3DDECL_END has to close it.
        const D3DVERTEXELEMENT9 elements[] = {{0, 0, 2, 0, 0, 0}, D3DDECL_END};
        IDirect3DVertexDeclaration9* declaration = nullptr;
        EXPECT_EQ(m_device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
        return declaration;
    }

    // The call must fail with its code and leave one line in the device's error list.
    void ExpectRefused(HRESULT hr, const char* what)
    {
        // The call has already run when its result arrives here, so the error list must have been
        // empty before it. That is why the list is cleared at the end: the next refusal again has
        // to find exactly one line.
        SCOPED_TRACE(what);
        EXPECT_EQ(hr, D3DERR_INVALIDCALL);
        EXPECT_EQ(Gfx::Core::Get().Errors().size(), 1u);
        Gfx::Core::Get().ClearErrors();
    }

    Platform::WindowHandle m_window = nullptr;
    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_device = nullptr;
    D3DPRESENT_PARAMETERS m_params;
};

TEST_F(GfxDeviceTest, CreationIsRecordedAndBackBuffersFollowTheParameters)
{
    // The single record comes from SetUp, which proves that creation is recorded and that earlier
    // tests left nothing behind.
    ASSERT_EQ(CallRecords::Get().creates.size(), 1u);
    const CreateDeviceRecord& created = CallRecords::Get().creates[0];
    EXPECT_EQ(created.behaviourFlags, 0x54u);
    EXPECT_EQ(created.params.PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
    EXPECT_EQ(created.params.BackBufferCount, 2u);
    // The two live surfaces in the default pool are the two back buffers asked for.
    EXPECT_EQ(Gfx::Core::Get().LiveCount(Gfx::ObjectType::Surface, Gfx::kPoolDefault), 2u);

    // No target has been set, so this is the back buffer that the device binds by itself. The call
    // hands out a reference, which is released below.
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(m_device->GetRenderTarget(0, &target), D3D_OK);
    EXPECT_EQ(target->Desc().Width, 320u);
    EXPECT_EQ(target->Desc().Height, 200u);
    target->Release();
}

TEST_F(GfxDeviceTest, TextureBytesLockWithAPaddedPitchAndReadBack)
{
    IDirect3DTexture9* texture = nullptr;
    // A level count of 0 asks for the full chain down to 1x1.
    ASSERT_EQ(m_device->CreateTexture(5, 3, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    EXPECT_EQ(texture->GetLevelCount(), 3u); // 5x3, 2x1, 1x1
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // Five texels of 4 bytes need 20, and the pitch must be larger. Code that steps through the
    // rows by width instead of Pitch therefore reads the wrong texels.
    EXPECT_GT(locked.Pitch, 5 * 4);
    // Every texel gets a value that tells its place, y * 10 + x, so a mistake in row or column
    // shows.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            static_cast<std::uint32_t*>(static_cast<void*>(static_cast<std::uint8_t*>(locked.pBits) +
                                                           y * locked.Pitch))[x] = std::uint32_t(y * 10 + x);
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    // Locked a second time so that the value comes from what the texture kept after the unlock.
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const std::uint8_t* row2 = static_cast<std::uint8_t*>(locked.pBits) + 2 * locked.Pitch;
    std::uint32_t texel = 0;
    // The texel at x 4 of row 2 lies 16 bytes into that row and must hold 2 * 10 + 4 = 24.
    std::memcpy(&texel, row2 + 4 * 4, 4);
    EXPECT_EQ(texel, 24u);
    texture->UnlockRect(0);
    texture->Release();
}

// The colour travels from a clear through StretchRect and GetRenderTargetData into a surface that
// can be locked, so a fault in any of these steps changes the texel read at the end.
TEST_F(GfxDeviceTest, ClearStretchAndReadBackARenderTarget)
{
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(m_device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target,
                                      nullptr),
              D3D_OK);
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &surface), D3D_OK);
    ASSERT_EQ(m_device->SetRenderTarget(0, surface), D3D_OK);
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0), D3D_OK);

    IDirect3DTexture9* copy = nullptr;
    ASSERT_EQ(m_device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &copy, nullptr),
              D3D_OK);
    IDirect3DSurface9* copySurface = nullptr;
    copy->GetSurfaceLevel(0, &copySurface);
    ASSERT_EQ(m_device->StretchRect(surface, nullptr, copySurface, nullptr, D3DTEXF_NONE), D3D_OK);
    IDirect3DSurface9* readBack = nullptr;
    // Render targets of the default pool cannot be locked here, so the pixels are fetched into a
    // system memory surface of the same size and format.
    ASSERT_EQ(m_device->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &readBack, nullptr),
              D3D_OK);
    ASSERT_EQ(m_device->GetRenderTargetData(copySurface, readBack), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(readBack->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    std::uint32_t texel = 0;
    // Row 3 at byte 12 is the last texel of the 4x4 surface, which shows that the clear and the
    // copies reached the far corner.
    std::memcpy(&texel, static_cast<std::uint8_t*>(locked.pBits) + 3 * locked.Pitch + 12, 4);
    EXPECT_EQ(texel, 0xFF102030u);
    readBack->UnlockRect();

    IDirect3DSurface9* backBuffer = nullptr;
    m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    // Puts a back buffer in slot 0 again, so the device no longer has the test's texture bound
    // when the references go.
    m_device->SetRenderTarget(0, backBuffer);
    for (IUnknownObject* object : std::initializer_list<IUnknownObject*>{backBuffer, readBack, copySurface, copy,
                                                                         surface, target})
        object->Release();
}

TEST_F(GfxDeviceTest, RefusesWhatARealDeviceRefuses)
{
    IDirect3DVertexDeclaration9* declaration = MakeDeclaration();
    // The arrays are one register longer than the largest range, so the limits are tested without
    // reading past the test's own data.
    float constants[4 * 257] = {};
    std::int32_t ints[4 * 17] = {};
    IDirect3DTexture9* texture = nullptr;
    IDirect3DVertexBuffer9* buffer = nullptr;
    void* data = nullptr;

    ExpectRefused(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), "draw outside a scene");
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    ExpectRefused(m_device->BeginScene(), "nested BeginScene");
    ASSERT_EQ(m_device->SetVertexDeclaration(declaration), D3D_OK);
    // The same draw that was refused above is accepted now that a scene is open and a declaration
    // is set.
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    ExpectRefused(m_device->EndScene(), "EndScene without a scene");

    // Registers 250 to 256 are asked for, but 255 is the last: 250 + 7 = 257. The next line fills
    // all 256 and is accepted.
    ExpectRefused(m_device->SetVertexShaderConstantF(250, constants, 7), "vertex floats beyond 256");
    EXPECT_EQ(m_device->SetVertexShaderConstantF(0, constants, 256), D3D_OK);
    ExpectRefused(m_device->SetPixelShaderConstantF(224, constants, 1), "pixel floats beyond 224");
    // The last pixel register is 223, so this call just fits.
    EXPECT_EQ(m_device->SetPixelShaderConstantF(223, constants, 1), D3D_OK);
    ExpectRefused(m_device->SetVertexShaderConstantI(16, ints, 1), "integers beyond 16");
    // Booleans are passed as 32-bit integers, so the integer array serves here too; 10 + 7 = 17 is
    // one more than the 16 there are.
    ExpectRefused(m_device->SetPixelShaderConstantB(10, ints, 7), "booleans beyond 16");
    // Pixel samplers are 0 to 15 and vertex samplers 257 to 260. These three lie just outside
    // those ranges, and 260 below is the last one accepted.
    for (DWORD sampler : {16u, 256u, 261u})
        ExpectRefused(m_device->SetSamplerState(sampler, D3DSAMP_ADDRESSU, 1), "sampler stage");
    EXPECT_EQ(m_device->SetSamplerState(260, D3DSAMP_ADDRESSU, 1), D3D_OK);
    ExpectRefused(m_device->SetTexture(300, nullptr), "texture stage");
    ExpectRefused(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, &texture, nullptr), "format 0");
    // A refused creation must not leave a pointer that a caller might release.
    EXPECT_EQ(texture, nullptr);

    ASSERT_EQ(m_device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture,
                                      nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked;
    ExpectRefused(texture->LockRect(0, &locked, nullptr, 0), "locking a render target");
    // Objects of the default pool have to be gone before a reset, so the texture, still held on
    // purpose, blocks it.
    ExpectRefused(m_device->Reset(&m_params), "reset with a default-pool texture alive");
    texture->Release();

    ASSERT_EQ(m_device->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
    // DISCARD needs a dynamic buffer, and this one was made with a usage of 0.
    ExpectRefused(buffer->Lock(0, 0, &data, D3DLOCK_DISCARD), "DISCARD on a static buffer");
    // 32 + 40 = 72 runs past the 64 bytes; the next lock ends exactly at 64 and is accepted.
    ExpectRefused(buffer->Lock(32, 40, &data, 0), "lock past the end");
    EXPECT_EQ(buffer->Lock(32, 32, &data, 0), D3D_OK);
    buffer->Unlock();
    buffer->Release();

    IDirect3DSurface9* extra = nullptr;
    m_device->GetBackBuffer(0, 1, D3DBACKBUFFER_TYPE_MONO, &extra);
    // A reset replaces the back buffers, so a reference held outside the device blocks it just as
    // the texture did.
    ExpectRefused(m_device->Reset(&m_params), "reset with a back buffer held");
    extra->Release();
    // The declaration is still alive at this point and does not stand in the way of the reset.
    EXPECT_EQ(m_device->Reset(&m_params), D3D_OK);
    declaration->Release();
}

TEST_F(GfxDeviceTest, LostAtPresentUntilReset)
{
    Gfx::Core::Get().LoseDeviceAtNextPresent();
    // The loss happens inside Present and not at the call that arranges it, so this frame is the
    // first to fail.
    EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    // The device does not recover by itself: presenting goes on failing until Reset has succeeded.
    EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    // A width other than the one used at creation, so the reset record shows which parameters it
    // took.
    m_params.BackBufferWidth = 160;
    ASSERT_EQ(m_device->Reset(&m_params), D3D_OK);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ASSERT_EQ(CallRecords::Get().resets.size(), 1u);
    EXPECT_EQ(CallRecords::Get().resets[0].BackBufferWidth, 160u);
    // Present was called three times, but the two that reported a lost device are not counted.
    EXPECT_EQ(Gfx::Core::Get().Total().presents, 1u);
}

TEST_F(GfxDeviceTest, TheLastMarkerOfAFrameIsKeptInAscii)
{
    D3DPERF_SetMarker(0, u"first");
    // The second marker replaces the first, and its character outside ASCII is kept as a question
    // mark.
    D3DPERF_SetMarker(0xFF00FF00u, u"tick=3 \u00e9");
    EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(Gfx::Core::Get().Last().marker, "tick=3 ?");
    EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // A marker belongs to a single frame: the second one set none, so it has none.
    EXPECT_TRUE(Gfx::Core::Get().Last().marker.empty());
}

TEST_F(GfxDeviceTest, TheNthCreateFails)
{
    // Counting starts here, so the objects that SetUp made do not shift which creation fails.
    Gfx::Core::Get().FailNthCreate(2);
    IDirect3DVertexBuffer9* first = nullptr;
    IDirect3DVertexBuffer9* second = nullptr;
    IDirect3DVertexBuffer9* third = nullptr;
    EXPECT_EQ(m_device->CreateVertexBuffer(16, 0, 0, D3DPOOL_MANAGED, &first, nullptr), D3D_OK);
    EXPECT_NE(m_device->CreateVertexBuffer(16, 0, 0, D3DPOOL_MANAGED, &second, nullptr), D3D_OK);
    EXPECT_EQ(second, nullptr);
    // Only the second creation fails; the third works without the control being reset.
    EXPECT_EQ(m_device->CreateVertexBuffer(16, 0, 0, D3DPOOL_MANAGED, &third, nullptr), D3D_OK);
    // The failed creation must not be counted as a live buffer.
    EXPECT_EQ(Gfx::Core::Get().LiveCount(Gfx::ObjectType::VertexBuffer, Gfx::kPoolManaged), 2u);
    first->Release();
    third->Release();
}

TEST_F(GfxDeviceTest, DrawLogRecordsTheDrawsBindings)
{
    IDirect3DVertexDeclaration9* declaration = MakeDeclaration();
    IDirect3DVertexBuffer9* vertices = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
    IDirect3DTexture9* texture = nullptr;
    // 48 bytes at a stride of 12 hold four vertices; starting at byte 12 leaves three, just enough
    // for the triangle.
    ASSERT_EQ(m_device->CreateVertexBuffer(48, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT, &vertices,
                                           nullptr),
              D3D_OK);
    // 12 bytes of 16-bit indices are six indices, the limit for both draws below.
    ASSERT_EQ(m_device->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr), D3D_OK);
    ASSERT_EQ(m_device->CreateTexture(2, 2, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    const std::vector<DWORD> vsTokens = ShaderTokens(D3DVS_VERSION(3, 0), "Blit/P0");
    const std::vector<DWORD> psTokens = ShaderTokens(D3DPS_VERSION(3, 0), "Blit/P0");
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    ASSERT_EQ(m_device->CreateVertexShader(vsTokens.data(), &vs), D3D_OK);
    ASSERT_EQ(m_device->CreatePixelShader(psTokens.data(), &ps), D3D_OK);
    IDirect3DPixelShader9* wrongKind = nullptr;
    ExpectRefused(m_device->CreatePixelShader(vsTokens.data(), &wrongKind), "vertex tokens as a pixel shader");
    EXPECT_EQ(wrongKind, nullptr);

    // Zeroed after the creations, so the frame's counters hold only the calls from here on.
    Gfx::Core::Get().ResetCounters();
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    m_device->SetVertexDeclaration(declaration);
    m_device->SetStreamSource(0, vertices, 12, 12);
    m_device->SetIndices(indices);
    m_device->SetVertexShader(vs);
    m_device->SetPixelShader(ps);
    m_device->SetTexture(3, texture);
    m_device->SetRenderState(D3DRS_CULLMODE, 1);
    // Starts at index 3 and takes three indices, 3 to 5, which uses the buffer to its end.
    ASSERT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 3, 1), D3D_OK);
    // Starting at index 4 would need indices 4 to 6, and there is no index 6. The refused draw
    // must not show up in the frame's draws.
    ExpectRefused(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 4, 1), "indices past the buffer");
    // The bindings are removed before Present on purpose: the record has to show what was bound at
    // the draw, not what is bound when the frame ends.
    m_device->SetStreamSource(0, nullptr, 0, 0);
    m_device->SetIndices(nullptr);
    m_device->SetTexture(3, nullptr);
    m_device->EndScene();
    ASSERT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    // This refers to the core's own last frame, so it is read before anything else is presented.
    const Gfx::Frame& frame = Gfx::Core::Get().Last();
    ASSERT_EQ(frame.draws.size(), 1u);
    const Gfx::DrawRecord& draw = frame.draws[0];
    EXPECT_TRUE(draw.indexed);
    EXPECT_EQ(draw.primitiveCount, 1u);
    EXPECT_EQ(draw.start, 3u);
    EXPECT_EQ(draw.declaration, declaration->Id());
    EXPECT_EQ(draw.streams[0].object, vertices->Id());
    EXPECT_EQ(draw.streams[0].offset, 12u);
    EXPECT_EQ(draw.indices, indices->Id());
    // The label was taken from the comment in the shader's tokens, which is how a draw can be
    // traced back to its pass.
    EXPECT_EQ(draw.vertexLabel, "Blit/P0");
    EXPECT_EQ(draw.pixelLabel, "Blit/P0");
    EXPECT_EQ(draw.textures[3], texture->Id());
    EXPECT_EQ(draw.renderStates[D3DRS_CULLMODE], 1u);
    // No viewport was set, so its width is that of the back buffer.
    EXPECT_EQ(draw.viewport[2], 320);
    EXPECT_EQ(frame.counters.renderStateCalls, 1u);
    // Two draws were issued, and only the accepted one is counted.
    EXPECT_EQ(frame.counters.draws, 1u);

    for (IUnknownObject* object : std::initializer_list<IUnknownObject*>{vs, ps, texture, indices, vertices,
                                                                         declaration})
        object->Release();
}

TEST_F(GfxDeviceTest, AGoneObjectIsRecordedUntilItsFrameIsReported)
{
    Gfx::Core& core = Gfx::Core::Get();
    // Closes the frame of the setup first, so that the number taken next is a steady one to
    // compare with.
    ASSERT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    const std::size_t recorded = core.RecordedObjects();
    IDirect3DTexture9* kept = nullptr;
    IDirect3DTexture9* gone = nullptr;
    ASSERT_EQ(m_device->CreateTexture(2, 2, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &kept, nullptr), D3D_OK);
    ASSERT_EQ(m_device->CreateTexture(2, 2, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &gone, nullptr), D3D_OK);
    // Kept apart because the texture cannot be asked for its id once it is released.
    const std::uint32_t goneId = gone->Id();
    core.NameObject(kept->Id(), "Textures/Kept Longer Than A Frame.Txtr");
    core.NameObject(goneId, "Textures/Released Mid Frame.Txtr");
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    gone->Release();
    // Report names have underscores in place of spaces.
    EXPECT_EQ(core.ReportName(goneId), "Textures/Released_Mid_Frame.Txtr") << "the frame's report may still name it";
    m_device->EndScene();
    // Both textures are still recorded, the released one too, because its frame is not over.
    EXPECT_EQ(core.RecordedObjects(), recorded + 2);
    ASSERT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // Once its frame is presented the name is forgotten, and the id is reported as a number behind
    // a #.
    EXPECT_EQ(core.ReportName(goneId), "#" + std::to_string(goneId)) << "a long run keeps no name of what went";
    EXPECT_EQ(core.RecordedObjects(), recorded + 1) << "nor a record of it";
    EXPECT_EQ(core.ReportName(kept->Id()), "Textures/Kept_Longer_Than_A_Frame.Txtr");
    kept->Release();
}

TEST_F(GfxDeviceTest, ShaderStreamsAreWalkedWithinTheirRoom)
{
    const std::vector<DWORD> tokens = ShaderTokens(D3DPS_VERSION(3, 0), "Tech/Pass");
    std::string label;
    // The answer is the number of tokens walked, including the end token: version, comment, tag,
    // three words of text, the zero and the end make 8.
    EXPECT_EQ(ParseShaderTokens(tokens.data(), DWORD(tokens.size()), 0xFFFF, &label), tokens.size());
    EXPECT_EQ(label, "Tech/Pass");
    // Cut short, the stream has no end within its room.
    EXPECT_EQ(ParseShaderTokens(tokens.data(), DWORD(tokens.size() - 1), 0xFFFF, &label), 0u);
    // 0xFFFE is the version prefix of vertex shaders, so a pixel shader's stream is turned down.
    EXPECT_EQ(ParseShaderTokens(tokens.data(), DWORD(tokens.size()), 0xFFFE, &label), 0u);
    std::vector<DWORD> badComment = tokens;
    badComment[1] = 0x7FFFFFFE; // a comment longer than the stream
    // The comment claims 0x7FFF words in a stream of 8 tokens, so the length has to be checked
    // before it is skipped. A null label is allowed.
    EXPECT_EQ(ParseShaderTokens(badComment.data(), DWORD(badComment.size()), 0xFFFF, nullptr), 0u);
}

TEST_F(GfxDeviceTest, TwoThreadsInsideTheDeviceAreDetected)
{
    EXPECT_EQ(Gfx::Core::Get().ConcurrencyViolations(), 0u);
    {
        Gfx::Core::CallGuard inside; // this thread is in the device...
        // SetRenderState enters the device from a second thread while the guard above still stands
        // for the first.
        std::thread other([this] { m_device->SetRenderState(D3DRS_ZENABLE, 1); });
        other.join(); // ...while another calls it
    }
    EXPECT_EQ(Gfx::Core::Get().ConcurrencyViolations(), 1u);
    // The guard is gone by now, so a call from yet another thread is no violation: it is the
    // overlap that counts, not the change of thread.
    std::thread after([this] { m_device->SetRenderState(D3DRS_ZENABLE, 0); });
    after.join();
    EXPECT_EQ(Gfx::Core::Get().ConcurrencyViolations(), 1u);
}
} // namespace
