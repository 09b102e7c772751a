// The Direct3D 11 and DXGI front end: the mode lists of the outputs, the swap chain's resize while
// its back buffer is still held, the concurrency detector on the immediate context and its
// annotation's markers, the formats views of typeless textures take, and what the frame's clears
// and copies are noted as having written.

#include "platform/gfx/D3D11Objects.h"

#include "platform/PlatformWindow.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
// Leaves every message to the default handling, since the tests need a window only as the swap
// chain's output.
std::int64_t FrontEndProc(Platform::WindowHandle window, std::uint32_t message, std::uint64_t wParam,
                          std::int64_t lParam)
{
    return Platform::DefWindowProc(window, message, wParam, lParam);
}

// Gives each test its own window, swap chain, device and immediate context. The Gfx::Core they
// report to is shared by the whole process, so SetUp resets its controls and TearDown checks that
// nothing is left alive in it.
class D3D11FrontEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The core outlives a single test, so controls set by an earlier one have to go before the
        // device is made.
        Gfx::Core::Get().ResetControls();
        Gfx::Core::Get().SetPacing(false);
        ASSERT_TRUE(Platform::InitSdl());
        Platform::WindowClass windowClass;
        windowClass.name = "D3D11FrontEndTest";
        windowClass.procedure = &FrontEndProc;
        // The same class name is registered again for every test of the fixture, so any answer but
        // Failed will do.
        ASSERT_NE(Platform::RegisterWindowClass(windowClass), Platform::ClassRegistration::Failed);
        m_window = Platform::CreateWindow("D3D11FrontEndTest", "D3D11FrontEndTest", 0, 0, 0, 320, 200);
        // The buffer size is left unset here; ResizeBuffersIsRefusedWhileTheBackBufferIsHeld
        // relies on that when it expects the window's 320 x 200.
        D3D11::DXGI_SWAP_CHAIN_DESC desc;
        desc.BufferDesc.Format = D3D11::DXGI_FORMAT_B8G8R8A8_UNORM;
        desc.BufferCount = 2;
        desc.OutputWindow = m_window;
        desc.Windowed = 1;
        ASSERT_EQ(D3D11::D3D11CreateDeviceAndSwapChain(nullptr, D3D11::D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                                       D3D11::D3D11_SDK_VERSION, &desc, &m_swapChain, &m_device,
                                                       nullptr, &m_context),
                  D3D11::S_OK);
    }
    void TearDown() override
    {
        // TearDown also runs when an ASSERT in SetUp has failed, so these pointers may still be
        // null.
        if (m_context)
            m_context->Release();
        if (m_device)
            m_device->Release();
        if (m_swapChain)
            m_swapChain->Release();
        // This check has to follow the three releases. A test that forgets to release a counted
        // object fails here, with the report naming what is left.
        EXPECT_EQ(Gfx::Core::Get().LiveTotal(), 0u) << Gfx::Core::Get().LiveReport();
        // Refused calls leave lines in the core's error list; clearing it keeps them out of the
        // next test, which may count its errors from zero.
        Gfx::Core::Get().ClearErrors();
        Platform::ShutdownSdl();
    }

    Platform::WindowHandle m_window = nullptr;
    D3D11::IDXGISwapChain* m_swapChain = nullptr;
    D3D11::ID3D11Device* m_device = nullptr;
    D3D11::ID3D11DeviceContext* m_context = nullptr;
};

TEST_F(D3D11FrontEndTest, OutputsListTheirModesInTheAskedFormats)
{
    // Output 0 gets two modes and output 1, the only entry of otherOutputs, gets one, so index 2
    // is the first without an output.
    Gfx::Core::Get().Adapters()[0].modes = {{640, 480, 60}, {1280, 720, 60}};
    Gfx::Core::Get().Adapters()[0].otherOutputs = {{{1920, 1080, 60}}};
    D3D11::IDXGIFactory1* factory = nullptr;
    ASSERT_EQ(D3D11::CreateDXGIFactory1(&factory), D3D11::S_OK);
    D3D11::IDXGIAdapter1* adapter = nullptr;
    ASSERT_EQ(factory->EnumAdapters1(0, &adapter), D3D11::S_OK);
    D3D11::IDXGIAdapter1* none = nullptr;
    EXPECT_EQ(factory->EnumAdapters1(1, &none), D3D11::DXGI_ERROR_NOT_FOUND);
    struct Case
    {
        // The output to ask, the format and flags to ask with, and the number of modes it must
        // report.
        unsigned output, format, flags, count;
    };
    // Asking for scaled modes doubles the two modes of output 0 to four. A format without modes is
    // not an error: the call succeeds with a count of 0.
    const Case cases[] = {
        {0, D3D11::DXGI_FORMAT_R8G8B8A8_UNORM, 0, 2},
        {0, D3D11::DXGI_FORMAT_R8G8B8A8_UNORM, D3D11::DXGI_ENUM_MODES_SCALING, 4},
        {0, D3D11::DXGI_FORMAT_R16G16B16A16_FLOAT, D3D11::DXGI_ENUM_MODES_SCALING, 0},
        {1, D3D11::DXGI_FORMAT_B8G8R8A8_UNORM, 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.output);
        D3D11::IDXGIOutput* output = nullptr;
        ASSERT_EQ(adapter->EnumOutputs(c.output, &output), D3D11::S_OK);
        unsigned count = 0;
        // A null list asks only for the number of modes, which then sizes the vector below.
        ASSERT_EQ(output->GetDisplayModeList(c.format, c.flags, &count, nullptr), D3D11::S_OK);
        EXPECT_EQ(count, c.count);
        // With a single mode the shortened list would have no room at all, so only the rows that
        // count 2 and 4 go through this.
        if (count > 1)
        {
            // A list too short for the modes is filled and answered as such.
            std::vector<D3D11::DXGI_MODE_DESC> modes(count);
            unsigned shorter = count - 1;
            EXPECT_EQ(output->GetDisplayModeList(c.format, c.flags, &shorter, modes.data()),
                      D3D11::DXGI_ERROR_MORE_DATA);
            // The count comes back as the number of entries filled, not as the number there are: 3
            // for the row with four modes.
            EXPECT_EQ(shorter, count - 1);
        }
        output->Release();
    }
    D3D11::IDXGIOutput* missing = nullptr;
    EXPECT_EQ(adapter->EnumOutputs(2, &missing), D3D11::DXGI_ERROR_NOT_FOUND);
    adapter->Release();
    factory->Release();
}

TEST_F(D3D11FrontEndTest, ResizeBuffersIsRefusedWhileTheBackBufferIsHeld)
{
    D3D11::DXGI_SWAP_CHAIN_DESC desc;
    ASSERT_EQ(m_swapChain->GetDesc(&desc), D3D11::S_OK);
    EXPECT_EQ(desc.BufferDesc.Width, 320u); // 0 x 0 took the window's client size
    EXPECT_EQ(desc.BufferDesc.Height, 200u);
    D3D11::ID3D11Texture2D* buffer = nullptr;
    ASSERT_EQ(m_swapChain->GetBuffer(0, &buffer), D3D11::S_OK);
    D3D11::ID3D11RenderTargetView* view = nullptr;
    ASSERT_EQ(m_device->CreateRenderTargetView(buffer, nullptr, &view), D3D11::S_OK);
    // The view keeps the texture alive from here on, and once the view is released too, the
    // context's binding is the only thing that holds it. The refusal below therefore tests the
    // binding and not a reference kept by the test.
    buffer->Release();
    m_context->OMSetRenderTargets(1, &view, nullptr);
    view->Release();
    // Still bound to the context: refused.
    EXPECT_EQ(m_swapChain->ResizeBuffers(0, 400, 300, 0, 0), D3D11::DXGI_ERROR_INVALID_CALL);
    // The refusal is also written to the core's error list, as one line.
    EXPECT_EQ(Gfx::Core::Get().Errors().size(), 1u);
    // Unbinding drops the last hold on the view, and with it the hold on the back buffer, so the
    // same resize now succeeds.
    m_context->OMSetRenderTargets(0, nullptr, nullptr);
    // A buffer count of 0 and a format of 0 keep what the swap chain has; the format check below
    // confirms the latter.
    EXPECT_EQ(m_swapChain->ResizeBuffers(0, 400, 300, 0, 0), D3D11::S_OK);
    // The old pointer was released above and is only reused as the place for the new buffer.
    ASSERT_EQ(m_swapChain->GetBuffer(0, &buffer), D3D11::S_OK);
    D3D11::D3D11_TEXTURE2D_DESC size;
    buffer->GetDesc(&size);
    EXPECT_EQ(size.Width, 400u);
    EXPECT_EQ(size.Format, D3D11::DXGI_FORMAT_B8G8R8A8_UNORM);
    buffer->Release();
}

TEST_F(D3D11FrontEndTest, TwoThreadsInTheImmediateContextAreCounted)
{
    D3D11::D3D11_QUERY_DESC desc;
    D3D11::ID3D11Query* query = nullptr;
    ASSERT_EQ(m_device->CreateQuery(&desc, &query), D3D11::S_OK);
    // A query that was never ended has no result yet, which is S_FALSE and not an error.
    EXPECT_EQ(m_context->GetData(query, nullptr, 0, 0), D3D11::S_FALSE);
    m_context->End(query);
    EXPECT_EQ(m_context->GetData(query, nullptr, 0, 0), D3D11::S_OK);
    // The calls so far came one after another from a single thread, so the detector must not have
    // counted anything.
    EXPECT_EQ(Gfx::Core::Get().ConcurrencyViolations(), 0u);
    // A call that another thread makes while this one is inside the context.
    {
        // The guard marks this thread as being inside the context for as long as the block lasts,
        // which makes the overlap certain instead of a matter of timing.
        Gfx::Core::CallGuard inside;
        std::thread other([&] { m_context->End(query); });
        // The join has to come before the guard goes out of scope, or the other thread's call
        // might run after this one has left.
        other.join();
    }
    EXPECT_EQ(Gfx::Core::Get().ConcurrencyViolations(), 1u);
    query->Release();
}
TEST_F(D3D11FrontEndTest, TheAnnotationsLastMarkerBelongsToThePresentedFrame)
{
    // The pointer starts as something other than null, so the check below proves that the failed
    // query wrote null to it.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(m_context->QueryInterface(D3D11::IID{}, &object), D3D11::E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    D3D11::ID3DUserDefinedAnnotation* annotation = nullptr;
    ASSERT_EQ(m_context->QueryInterface(D3D11::IID_ID3DUserDefinedAnnotation, reinterpret_cast<void**>(&annotation)),
              D3D11::S_OK);
    ASSERT_NE(annotation, nullptr);
    // BeginEvent answers the depth it has reached and EndEvent the depth that remains; an EndEvent
    // with nothing open answers -1.
    EXPECT_EQ(annotation->BeginEvent(u"pass"), 1);
    EXPECT_EQ(annotation->EndEvent(), 0);
    EXPECT_EQ(annotation->EndEvent(), -1);

    annotation->SetMarker(u"tick=7");
    annotation->SetMarker(u"tick=8,t=0.250");
    // A second marker replaces the first, and the UTF-16 text is kept as a narrow string.
    EXPECT_EQ(Gfx::Core::Get().Current().marker, "tick=8,t=0.250");
    // Present turns the current frame into the last one and starts a new frame without a marker.
    ASSERT_EQ(m_swapChain->Present(0, 0), D3D11::S_OK);
    EXPECT_EQ(Gfx::Core::Get().Last().marker, "tick=8,t=0.250");
    EXPECT_TRUE(Gfx::Core::Get().Current().marker.empty());
    // The context holds the annotation until it goes.
    annotation->Release();
}

// A typeless texture is only viewed through a description naming a format of its family; a typed
// one takes its own format without one, and a view keeps what it was made with.
TEST_F(D3D11FrontEndTest, ViewsOfTypelessTexturesNameAFormatOfTheirFamily)
{
    using namespace D3D11;
    D3D11_TEXTURE2D_DESC desc;
    desc.Width = 8;
    desc.Height = 8;
    desc.Format = DXGI_FORMAT_R24G8_TYPELESS;
    desc.BindFlags = D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE;
    ID3D11Texture2D* depth = nullptr;
    ASSERT_EQ(m_device->CreateTexture2D(&desc, nullptr, &depth), S_OK);
    // The same description is changed into a colour cube: six array slices plus the cube flag.
    // Both stay set for the typed texture further down.
    desc.Format = DXGI_FORMAT_B8G8R8A8_TYPELESS;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    desc.ArraySize = 6;
    desc.MiscFlags = D3D11_RESOURCE_MISC_TEXTURECUBE;
    ID3D11Texture2D* cube = nullptr;
    ASSERT_EQ(m_device->CreateTexture2D(&desc, nullptr, &cube), S_OK);

    ID3D11DepthStencilView* depthView = nullptr;
    ID3D11ShaderResourceView* shaderView = nullptr;
    ID3D11RenderTargetView* colourView = nullptr;
    // A typeless format does not say how its bits are to be read, so a view without a description
    // has no format to take.
    EXPECT_EQ(m_device->CreateDepthStencilView(depth, nullptr, &depthView), E_INVALIDARG);
    EXPECT_EQ(m_device->CreateShaderResourceView(cube, nullptr, &shaderView), E_INVALIDARG);
    // Each of the two refusals has left one line.
    EXPECT_EQ(Gfx::Core::Get().Errors().size(), 2u);
    D3D11_SHADER_RESOURCE_VIEW_DESC outside;
    // Its channels are the same size as those of the cube but in another order, so size alone does
    // not make a family.
    outside.Format = DXGI_FORMAT_R8G8B8A8_UNORM; // another family
    EXPECT_EQ(m_device->CreateShaderResourceView(cube, &outside, &shaderView), E_INVALIDARG);
    EXPECT_EQ(shaderView, nullptr);
    // Emptied here so that the check at the end of the test speaks for the accepted calls only.
    Gfx::Core::Get().ClearErrors();

    D3D11_DEPTH_STENCIL_VIEW_DESC written;
    // The one depth texture gets two views on its 24 + 8 bits: this format writes depth and
    // stencil, the one below reads the depth in a shader.
    written.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    ASSERT_EQ(m_device->CreateDepthStencilView(depth, &written, &depthView), S_OK);
    D3D11_SHADER_RESOURCE_VIEW_DESC sampled;
    sampled.Format = DXGI_FORMAT_R24_UNORM_X8_TYPELESS;
    ASSERT_EQ(m_device->CreateShaderResourceView(depth, &sampled, &shaderView), S_OK);
    EXPECT_EQ(depthView->Desc().Format, DXGI_FORMAT_D24_UNORM_S8_UINT);
    D3D11_SHADER_RESOURCE_VIEW_DESC read;
    shaderView->GetDesc(&read);
    EXPECT_EQ(read.Format, DXGI_FORMAT_R24_UNORM_X8_TYPELESS);
    depthView->Release();
    shaderView->Release();

    // The sRGB form belongs to the family too.
    D3D11_RENDER_TARGET_VIEW_DESC faces;
    faces.Format = DXGI_FORMAT_B8G8R8A8_UNORM_SRGB;
    // Render target views have no cube dimension, so the faces are addressed as a 2D array of six
    // slices.
    faces.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
    faces.Texture2DArray.ArraySize = 6;
    ASSERT_EQ(m_device->CreateRenderTargetView(cube, &faces, &colourView), S_OK);
    EXPECT_EQ(colourView->Desc().Texture2DArray.ArraySize, 6u);
    colourView->Release();

    // A typed texture's view without a description: its own format, the whole cube.
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    // The description still has the six slices and the cube flag, which is why the default view
    // comes out as a texture cube.
    ID3D11Texture2D* typed = nullptr;
    ASSERT_EQ(m_device->CreateTexture2D(&desc, nullptr, &typed), S_OK);
    ASSERT_EQ(m_device->CreateShaderResourceView(typed, nullptr, &shaderView), S_OK);
    EXPECT_EQ(shaderView->Desc().Format, DXGI_FORMAT_B8G8R8A8_UNORM);
    EXPECT_EQ(shaderView->Desc().ViewDimension, D3D11_SRV_DIMENSION_TEXTURECUBE);
    shaderView->Release();
    typed->Release();
    cube->Release();
    depth->Release();
    // None of the views made since ClearErrors may have logged anything.
    EXPECT_TRUE(Gfx::Core::Get().Errors().empty());
}

// A frame notes what last wrote each texture, which a draw's report gives beside every texture it
// samples: a clear or a copy here, nothing for a texture nothing wrote; the next frame starts
// with nothing written.
TEST_F(D3D11FrontEndTest, TheFrameNotesWhatWroteEachTexture)
{
    using namespace D3D11;
    D3D11_TEXTURE2D_DESC desc;
    desc.Width = 8;
    desc.Height = 8;
    desc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    ID3D11Texture2D* depth = nullptr;
    ID3D11Texture2D* copy = nullptr;
    ASSERT_EQ(m_device->CreateTexture2D(&desc, nullptr, &depth), S_OK);
    ASSERT_EQ(m_device->CreateTexture2D(&desc, nullptr, &copy), S_OK);
    ID3D11DepthStencilView* view = nullptr;
    ASSERT_EQ(m_device->CreateDepthStencilView(depth, nullptr, &view), S_OK);
    Gfx::Core& core = Gfx::Core::Get();
    // An id of 0 stands for no writer in this frame.
    EXPECT_EQ(core.LastWriter(depth->Id()), 0u);
    m_context->ClearDepthStencilView(view, D3D11_CLEAR_DEPTH, 1.0f, 0);
    // The clear goes through a view, but the note is kept under the id of the texture behind it.
    EXPECT_EQ(core.LastWriter(depth->Id()), Gfx::Core::kWrittenByClear);
    EXPECT_EQ(core.LastWriter(copy->Id()), 0u);
    // The null box copies the whole subresource to the corner of the destination.
    m_context->CopySubresourceRegion(copy, 0, 0, 0, 0, depth, 0, nullptr);
    EXPECT_EQ(core.LastWriter(copy->Id()), Gfx::Core::kWrittenByCopy);
    // Being read as the source of a copy does not change who wrote the depth texture last.
    EXPECT_EQ(core.LastWriter(depth->Id()), Gfx::Core::kWrittenByClear);
    ASSERT_EQ(m_swapChain->Present(0, 0), S_OK);
    // Present has started a new frame, so the note of the copy is gone although the texture still
    // exists.
    EXPECT_EQ(core.LastWriter(copy->Id()), 0u);
    view->Release();
    copy->Release();
    depth->Release();
}
} // namespace
