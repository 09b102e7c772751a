-- The demo's battle rules: every combatant attacks in turn, and the first action that ends wins
-- the battle for the party. The battle library with menus and damage comes later.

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

function BattleManager:onBattleInit()
    game.SetBattleLevelName("Worlds/Arena/Arena.LevelData")
    print("battle script: battle begins")
end

function BattleManager:onBattleShutdown()
    print("battle script: battle over")
end

BattleManager.callbacks.doThink = function(self)
    return "attack"
end

BattleManager.callbacks.internalActionEnd = function(self)
    game.WinBattle()
end

gQuill = gQuill or {}
if not gQuill.OnBattleDone then
    function gQuill:OnBattleDone(won, retreated)
        print("gQuill: battle done, won " .. tostring(won) .. ", retreated " .. tostring(retreated))
    end
end
