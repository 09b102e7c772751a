#pragma once

// Registers the world objects once at start-up: their reflected types and the battle's hooks
// into the entity disabler volumes.
namespace WorldObjectsRegistration
{
void Register();
} // namespace WorldObjectsRegistration
