#pragma once

// The entry shared by the executables: registers the engine's later subsystems with the
// application frame (then the build's own layers through `registerBuild`), creates the game's
// application, runs it and undoes the registrations. Answers the exit code.
namespace ProgramMain
{
int Run(int argc, char** argv, void (*registerBuild)() = nullptr, void (*unregisterBuild)() = nullptr);
} // namespace ProgramMain
