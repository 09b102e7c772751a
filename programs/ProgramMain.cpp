#include "programs/ProgramMain.h"

#include "app/CommandLine.h"
#include "app/CrashHandling.h"
#include "app/QuillApp.h"
#include "core/Log.h"
#include "core/Memory.h"
#include "programs/ProgramSetup.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

namespace
{
// The log goes to the standard output, one line at a time, so that a crash loses nothing.
void PrintLine(void*, u32, s32, const char* line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The names of the process's threads still running, read from the system's task list: once the
// application has shut down only the main thread and threads the engine never stops remain.
void LogThreadsLeft()
{
    std::string names;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error))
    {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (!std::getline(comm, name))
            continue;
        names += names.empty() ? "" : ", ";
        names += name;
    }
    Log::Get().Printf(kLogAlways, kLogTrace, "Shutdown: threads left: %s", names.c_str());
}
} // namespace

int ProgramMain::Run(int argc, char** argv, void (*registerBuild)(), void (*unregisterBuild)())
{
    // A write to a pipe that lost its reader (the log piped into `head`, a peer gone) fails
    // instead of ending the process: the game plays on and shuts down in order.
    std::signal(SIGPIPE, SIG_IGN);
    CrashHandling::EnterMainGuard();
    CommandLine::Set(argc, argv);
    Log::Get().AddSink(&PrintLine, nullptr);
    ProgramSetup::RegisterSubsystems();
    if (registerBuild)
        registerBuild();

    QuillApp* app = new (Memory::Alloc(sizeof(QuillApp), MemoryTag::App)) QuillApp();
    LWApp::Publish(app);
    app->ParseCommandLine(0, nullptr);
    const int exitCode = app->Run();
    LogThreadsLeft();
    if (LWApp::Get())
    {
        app->~QuillApp();
        Memory::Free(app);
    }
    if (unregisterBuild)
        unregisterBuild();
    ProgramSetup::UnregisterSubsystems();
    CrashHandling::LeaveMainGuard();
    return exitCode;
}
