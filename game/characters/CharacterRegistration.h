#pragma once

// Registers the characters layer at start-up: its classes, the Stance resource type, and the
// hooks through which the simulation's interactions and component actions reach controllers,
// skeletons and physics characters. Main thread; later calls do nothing.
namespace CharacterRegistration
{
void Register();
// The characters' step of the game's enumerations: the inventory item types, then the costume
// powers (again changes nothing).
void RegisterEnumTables();
} // namespace CharacterRegistration
