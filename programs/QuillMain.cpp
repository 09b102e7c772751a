// The program's entry: registers the engine's later subsystems with the application frame,
// then creates the game's application and runs it.

#include "app/CommandLine.h"
#include "app/CrashHandling.h"
#include "app/QuillApp.h"
#include "core/Log.h"
#include "core/Memory.h"
#include "programs/ProgramSetup.h"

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
    CrashHandling::EnterMainGuard();
    CommandLine::Set(argc, argv);
    Log::Get().AddSink(&PrintLine, nullptr);
    ProgramSetup::RegisterSubsystems();

    QuillApp* app = new (Memory::Alloc(sizeof(QuillApp), MemoryTag::App)) QuillApp();
    LWApp::Publish(app);
    app->ParseCommandLine(0, nullptr);
    const int exitCode = app->Run();
    if (LWApp::Get())
    {
        app->~QuillApp();
        Memory::Free(app);
    }
    ProgramSetup::UnregisterSubsystems();
    CrashHandling::LeaveMainGuard();
    return exitCode;
}
