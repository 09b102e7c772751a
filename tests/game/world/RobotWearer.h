#pragma once

#include "game/characters/CoControllerQuillPlayer.h"
#include "game/characters/CoInventory.h"
#include "sim/Entity.h"

// Gives the player an inventory that holds and wears "Costume_Robot" and a player controller
// whose costume power the test switches on and off; answers the controller.
inline CoControllerQuillPlayer* DressAsRobot(Entity* player)
{
    CoInventory* inventory = new CoInventory();
    player->AddComponent(inventory);
    CoControllerQuillPlayer* controller = new CoControllerQuillPlayer();
    player->AddComponent(controller);
    Costume robot;
    robot.CostumeAlias = Name::Intern("Costume_Robot");
    inventory->AddCostume(robot);
    (void)inventory->EquipCostume(robot.CostumeAlias, true);
    return controller;
}
