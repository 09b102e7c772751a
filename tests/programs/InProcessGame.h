#pragma once

// The program run in process on a copy of the demo data: the engine started as the program
// starts it (which starts its configured local game and spawns the player), then driven one
// frame at a time by the test, SDL's queue fed to the input layer after every frame as the main
// loop does. A scripted input file, when given, is named by QUILL_INPUT_SCRIPT before start-up.
// Built with QUILL_IN_PROCESS_DX11 defined it is Quill_DX11: the Direct3D 11 device layer, its
// Flash devices and its XInput pads are registered as that program registers them.

#include "app/AppLayers.h"
#include "app/QuillApp.h"
#include "core/Log.h"
#include "core/Memory.h"
#include "game/rules/GameRules.h"
#include "input/Input.h"
#include "programs/ProgramSetup.h"
#include "render/SceneGraph.h"
#ifdef QUILL_IN_PROCESS_DX11
#include "render/RenderDevice.h"
#include "render/device_d3d11/Dx11DisplayRequests.h"
#include "render/device_d3d11/Dx11GraphicsLayer.h"
#include "input/xinput/XInputPads.h"
#include "render/records/DeviceResourceLayer.h"
#include "ui/device_d3d11/Dx11FlashDevices.h"
#else
#include "render/device_d3d9/GraphicsManager.h"
#include "ui/device_d3d9/GraphicsFlashDevices.h"
#endif

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <unistd.h>

class InProcessGame
{
public:
    // Copies the demo data and, with a non-empty script, writes it beside the copy; settings (Lua
    // statements, e.g. a demo session) are added to the copy's default configuration.
    explicit InProcessGame(const std::string& inputScript, const std::string& settings = "")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quill-game-XXXXXX").string();
        m_folder = mkdtemp(pattern.data());
        m_data = m_folder + "/data";
        std::filesystem::copy(QUILL_DATA_DIR, m_data, std::filesystem::copy_options::recursive);
        if (!settings.empty())
            std::ofstream(m_data + "/Data/Config/Default.cfg", std::ios::app) << "\n" << settings << "\n";
        if (getcwd(m_previous, sizeof(m_previous)) == nullptr)
            m_previous[0] = 0;
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        // Saves and settings go to this run's folder rather than the user's own.
        setenv("XDG_DATA_HOME", (m_folder + "/home").c_str(), 1);
        if (inputScript.empty())
            unsetenv("QUILL_INPUT_SCRIPT");
        else
        {
            const std::string path = m_folder + "/input.txt";
            std::ofstream(path) << inputScript;
            setenv("QUILL_INPUT_SCRIPT", path.c_str(), 1);
        }
    }

    ~InProcessGame()
    {
        Stop();
        unsetenv("QUILL_INPUT_SCRIPT");
        if (m_previous[0] != 0)
            (void)chdir(m_previous);
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    // The user's configuration file of the data copy, read after the default one at start-up.
    void WriteUserConfig(const std::string& text) const { std::ofstream(m_data + "/Data/Config/User.cfg") << text; }

    // Starts the engine in the data copy; false when the platform or the application failed.
    bool Start()
    {
        if (chdir(m_data.c_str()) != 0)
            return false;
        Log::Get().AddSink(&KeepLine, this);
        ProgramSetup::RegisterSubsystems();
#ifdef QUILL_IN_PROCESS_DX11
        LWApp::SetRendererName("DX11");
        RegisterDx11GraphicsLayer();
        RegisterDx11FlashDevices();
        RegisterXInputPads();
#else
        RegisterGraphicsLayer();
        RegisterGraphicsFlashDevices();
#endif
        m_registered = true;
        m_app = new (Memory::Alloc(sizeof(QuillApp), MemoryTag::App)) QuillApp();
        LWApp::Publish(m_app);
        m_app->ParseCommandLine(0, nullptr);
        if (!m_app->InitPlatform())
            return false;
        m_initialised = m_app->Init();
        return m_initialised;
    }

    // One frame of the main loop with the given frame time, after the window's waiting messages;
    // with render, the frame is also built and handed to the render thread when the application
    // says it is due, as the main loop does.
    void Frame(float dt, bool render = false)
    {
        LWApp::PumpWindowMessages();
        m_app->Update(dt);
        if (render && m_app->ShouldRender(dt))
            m_app->Render();
        SDL_Event event;
        AppInputLayer* input = AppLayers::Get().input;
        while (SDL_PollEvent(&event))
            if (input != nullptr)
                input->ReadSdlEvent(event);
    }

    // As Frame(dt, true), the scene built and handed over whatever the machine's speed: it first
    // waits (up to two seconds of the real clock) for the render thread to take the frames handed
    // to it before. A loaded machine or a sanitizer keeps them past the main loop's budget, which
    // then builds no frame after the tick, so that most ticks would go undrawn.
    void DrawnFrame(float dt)
    {
        if (SceneGraph* graph = SceneGraph::Get())
            (void)graph->WaitForFrameSlot(2000);
        Frame(dt, true);
    }

    // Runs frames of the step period until the current game's rules have a local player (the
    // session starts the match over its first frames); null when none came within `frames`.
    // The keyboard's controls as a player who rebinds them has them: slot 0's, changed by `edit`,
    // become the keyboard's default. False when slot 0 is not the keyboard's.
    template <class Edit>
    bool RebindKeyboard(Edit edit)
    {
        InputSlot* slot = Input::Get().GetSlot(0);
        if (slot == nullptr || slot->DeviceKind != s32(kDEVICE_Keyboard))
            return false;
        ControllerConfig config = slot->Config;
        edit(config);
        Input::Get().SetDefaultKeyboardConfig(config);
        return true;
    }

    Entity* WaitForLocalPlayer(float period, int frames = 100)
    {
        for (int frame = 0; frame < frames; ++frame)
        {
            Frame(period);
            if (GameRules* rules = GameRules::GetCurrent())
                if (Entity* player = rules->GetLocalPlayer())
                    return player;
        }
        return nullptr;
    }

    void Stop()
    {
        if (m_app != nullptr)
        {
            if (m_initialised)
                m_app->Shutdown();
            m_app->~QuillApp();
            Memory::Free(m_app);
            m_app = nullptr;
        }
        if (m_registered)
        {
#ifdef QUILL_IN_PROCESS_DX11
            UnregisterDx11FlashDevices();
            InputDeviceList::Get().SetPadSource(nullptr);
            RenderDevice::Set(nullptr);
            DeviceResourceLayer::Set(nullptr);
            Dx11DisplayRequests::Get().Clear();
            LWApp::SetRendererName("DX9");
#else
            UnregisterGraphicsFlashDevices();
#endif
            ProgramSetup::UnregisterSubsystems();
            Log::Get().RemoveSink(this, &KeepLine);
        }
        m_registered = false;
    }

    // The data copy the program runs on (changes to it before Start are what the program finds).
    const std::string& DataFolder() const
    {
        return m_data;
    }

    // Every log line since the start (or the last ForgetLog), one a line (a copy: other threads
    // log while the game runs).
    std::string GetLog() const
    {
        std::lock_guard<std::mutex> hold(m_logLock);
        return m_log;
    }
    // Lets the lines kept so far go, with their memory (a long run keeps no log).
    void ForgetLog()
    {
        std::lock_guard<std::mutex> hold(m_logLock);
        std::string().swap(m_log);
    }

private:
    static void KeepLine(void* context, u32, s32, const char* line)
    {
        InProcessGame* game = static_cast<InProcessGame*>(context);
        std::lock_guard<std::mutex> hold(game->m_logLock);
        game->m_log += line;
        game->m_log += '\n';
    }

    std::string m_folder;
    std::string m_data;
    char m_previous[4096] = {};
    QuillApp* m_app = nullptr;
    bool m_registered = false;
    bool m_initialised = false;
    mutable std::mutex m_logLock;
    std::string m_log;
};
