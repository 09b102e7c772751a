#pragma once

// What the world's object scopes ask of the later subsystems for the objects an object data
// places: an effect component on each effect entity, a point or projected light component on each
// light entity, and each placed sound played at its place as a sound of the game world (stopped
// when the scope goes).
namespace ProgramPlacedObjects
{
void Register();
} // namespace ProgramPlacedObjects
