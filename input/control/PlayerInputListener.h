#pragma once

#include "input/PlayerInput.h"

// Told of every input frame that a player's controller receives. Not owned by the controller.
class PlayerInputListener
{
public:
    virtual ~PlayerInputListener() = default;
    virtual void OnPlayerInput(const PlayerInput& input) = 0;
};
