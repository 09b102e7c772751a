// The program's entry: registers the engine's later subsystems with the application frame,
// then creates the game's application and runs it.

#include "app/CommandLine.h"
#include "app/QuillApp.h"
#include "app/script/ScriptRegistration.h"
#include "audio/AudioManager.h"
#include "core/Log.h"
#include "core/Memory.h"
#include "input/InputManager.h"
#include "render/SceneGraph.h"
#include "render/device_d3d9/GraphicsManager.h"
#include "render/device_d3d9/VertexFormats.h"
#include "ui/FlashManager.h"

#include <cstdio>
#include <new>

namespace
{
// The log goes to the standard output, one line at a time, so that a crash loses nothing.
void PrintLine(void*, u32, s32, const char* line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
} // namespace

int main(int argc, char** argv)
{
    CommandLine::Set(argc, argv);
    Log::Get().AddSink(&PrintLine, nullptr);

    Script_RegisterFunctions();
    GameApp::RegisterScriptFunctions();
    VertexFormats::Init();
    RegisterGraphicsLayer();
    RegisterAudioLayer();
    RegisterInputLayer();
    RegisterRenderLayer();
    RegisterFlashLayer();

    QuillApp* app = new (Memory::Alloc(sizeof(QuillApp), MemoryTag::App)) QuillApp();
    LWApp::Publish(app);
    app->ParseCommandLine(0, nullptr);
    app->Run();
    if (LWApp::Get())
    {
        app->~QuillApp();
        Memory::Free(app);
    }
    VertexFormats::Shutdown();
    return 0;
}
