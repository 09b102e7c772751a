#include "programs/ProgramMain.h"

#include "app/CommandLine.h"
#include "app/CrashHandling.h"
#include "app/QuillApp.h"
#include "core/Log.h"
#include "core/Memory.h"
#include "programs/ProgramSetup.h"

#include <csignal>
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
