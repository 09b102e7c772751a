#pragma once

// Registers the simulation's reflected classes and messages and installs the hooks through which
// earlier subsystems reach entities (the entity's handle index, entity <-> reflected object).
// Called once at start-up, on the main thread; calling it again does no harm.
namespace SimRegistration
{
void Register();
// What the program registers of the simulation at start-up: Register, the default prototype
// "BaseEntity" and the prototype file type. The program's type registration and the test of its
// class set both call this.
void RegisterProgramTypes();
} // namespace SimRegistration
