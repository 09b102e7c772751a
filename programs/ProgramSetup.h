#pragma once

// What the program sets up around its application: every later subsystem's script functions,
// layers and type registrations, the simulation's hook composite, the process's player input
// table and the prototype loader. The program (and an in-process run of it) calls Register before
// it creates the application and Unregister after the application is gone.
namespace ProgramSetup
{
void RegisterSubsystems();
void UnregisterSubsystems();
} // namespace ProgramSetup
