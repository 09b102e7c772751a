#pragma once

#include "core/Types.h"

class Entity;
class String;
class SyncManager;

// Writes the main world's ticks into the background log, so that the lock-step checksum covers
// the simulation and not only the gameplay random generator: while the match's gateway has
// background checksums on, every gameplay draw of the tick is a line, and the tick's end adds one
// line per entity of the main world in handle order (handle, position and orientation in 1/1024
// units, the controlling player's input of the tick) and activates the log. The gateway's next
// checkpoint hashes the record. Main thread only.
class SyncTrace final
{
public:
    // Appends the tick's input of the player controlling the entity to the line (nothing when no
    // player controls it). Filled by the input layer's owner; unset, entity lines carry no input.
    using InputWriter = void (*)(const Entity& entity, String& line);
    static void SetInputWriter(InputWriter writer);

    // Installs the random generator's draw observer. Once, at start-up.
    static void Register();

    // The main world's tick starts and ends.
    static void BeginTick();
    static void EndTick();

    // The match's sync manager when it traces, else null.
    static SyncManager* GetTracingManager();
};
