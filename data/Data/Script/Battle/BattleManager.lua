-- The demo's battle rules: the party's hero and the goblin each attack once; at the end of the
-- goblin's attack the camera shows the victory, and the next turn knocks the goblin out (it
-- bursts into candy), which wins the battle for the party. The battle library with menus and damage comes
-- later. The camera follows the turns with the arena's shots ("Battle/Cameras/Default"): the
-- party's turn, the goblin's turn and the victory.

gBattleManager = gBattleManager or {}
local BattleManager = gBattleManager

BattleManager.callbacks = {}

function BattleManager:internalCallback(name, wantsNothing)
    local callback = self.callbacks[name]
    if callback then
        return callback(self)
    end
end

function BattleManager:hasActiveCoroutines()
    return false
end

function BattleManager:internalRunCoroutines() end
function BattleManager:internalUpdateActors() end

-- The demo's turns alternate, the party first: the hero in slot 1 and the goblin in slot 4, each
-- attacking the other, each turn with its shot.
local kTurns = {
    { shot = "PlayerTurn1", target = 4 },
    { shot = "MonsterTurn1", target = 1 },
}
local kActionsToWin = 2

function BattleManager:currentTurn()
    return kTurns[(self.turn - 1) % #kTurns + 1]
end

function BattleManager:onBattleInit()
    game.SetBattleLevelName("Worlds/Arena/Arena.LevelData")
    self.turn = 0
    self.actionsDone = 0
    print("battle script: battle begins")
end

function BattleManager:onBattleShutdown()
    print("battle script: battle over")
end

BattleManager.callbacks.onBeginTurn = function(self)
    if self.actionsDone >= kActionsToWin then
        game.KillOneEnemy()
        return
    end
    self.turn = self.turn + 1
    battle.ChangeCamera(self:currentTurn().shot, 0.5)
end

BattleManager.callbacks.doThink = function(self)
    return "attack", self:currentTurn().target
end

BattleManager.callbacks.internalActionEnd = function(self)
    self.actionsDone = self.actionsDone + 1
    if self.actionsDone >= kActionsToWin then
        battle.ChangeCamera("Victory", 1.0)
    end
end

gQuill = gQuill or {}
if not gQuill.OnBattleDone then
    function gQuill:OnBattleDone(won, retreated)
        print("gQuill: battle done, won " .. tostring(won) .. ", retreated " .. tostring(retreated))
    end
end
