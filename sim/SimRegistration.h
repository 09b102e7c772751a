#pragma once

// Registers the simulation's reflected classes and messages and installs the hooks through which
// earlier subsystems reach entities (the entity's handle index, entity <-> reflected object).
// Called once at start-up, on the main thread; calling it again does no harm.
namespace SimRegistration
{
void Register();
} // namespace SimRegistration
