-- The demo's battle rules, written with the "battle" library: the party's hero and the goblin
-- take turns, and each of the hero's attacks takes half of the goblin's health (a status line, a
-- popup number and a spark on the goblin show the hit). After the goblin's attack the camera shows
-- the victory; the hero's second attack knocks the goblin out (it bursts into candy), which the
-- turn loop's death check finds, and the victory pays 40 experience and 7 candy. The camera
-- follows the turns with the arena's shots ("Battle/Cameras/Default"): the party's turn, the
-- goblin's turn and the victory.
--
-- With a companion in the party it takes its turn between the hero's and the goblin's, striking
-- the goblin under the party's shot; the hero's blows still decide the fight.
--
-- With the global demoBattleMenus (the setting of that name) the player fights the hero's turns:
-- the action menu opens, the action it chooses plays, and the hero's attack is timed by the
-- player's press near its impact frame.

gBattleManager = gBattleManager or {}
local BattleManager = gBattleManager

BattleManager.callbacks = {}

local kHeroSlot = 1
local kCompanionSlot = 2
local kGoblinSlot = 4

function BattleManager:internalCallback(name, wantsNothing)
    local callback = self.callbacks[name]
    if callback then
        return callback(self)
    end
end

-- The only wait of the demo: the hero's turn holds while its menu is open, until the player's
-- choice plays.
function BattleManager:hasActiveCoroutines()
    return self.menuOpen == true
end

function BattleManager:internalRunCoroutines()
    if not self.menuOpen then
        return
    end
    local action = battle.GetCurrentAction()
    if action == "inmenu" then
        return
    end
    self.menuOpen = false
    print("battle script: the menu chose \"" .. action .. "\"")
    if action == "attack" then
        battle.PlayAnim(kHeroSlot, kBATTLEANIM_Attack)
    end
end
function BattleManager:internalUpdateActors() end

-- The demo's turns go round, the party first: the hero in slot 1 (and a companion in slot 2)
-- and the goblin in slot 4, the party attacking the goblin and the goblin the hero, each turn with
-- its shot. The victory shot comes once every member has had a turn.
local kHeroTurn = { shot = "PlayerTurn1", target = 4 }
local kCompanionTurn = { shot = "PlayerTurn1", target = 4, companion = true }
local kGoblinTurn = { shot = "MonsterTurn1", target = 1 }

function BattleManager:currentTurn()
    return self.turns[(self.turn - 1) % #self.turns + 1]
end

function BattleManager:onBattleInit()
    game.SetBattleLevelName("Worlds/Arena/Arena.LevelData")
    self.turn = 0
    self.actionsDone = 0
    if game.GetCompanionCount() > 0 then
        self.turns = { kHeroTurn, kCompanionTurn, kGoblinTurn }
    else
        self.turns = { kHeroTurn, kGoblinTurn }
    end
    self.actionsToWin = #self.turns
    print("battle script: battle begins, " .. #self.turns .. " combatants")
end

function BattleManager:onBattleShutdown()
    print("battle script: battle over")
end

BattleManager.callbacks.onBeginTurn = function(self)
    self.turn = self.turn + 1
    -- The finishing blow plays under the victory shot.
    if self.actionsDone < self.actionsToWin then
        battle.ChangeCamera(self:currentTurn().shot, 0.5)
    end
end

BattleManager.callbacks.doThink = function(self)
    if demoBattleMenus and battle.GetCurrentActor() == kHeroSlot then
        self.menuOpen = true
        battle.SetInputMode("action")
        print("battle script: the hero's menu opens")
        return "inmenu", self:currentTurn().target
    end
    if battle.GetCurrentActor() == kCompanionSlot then
        print("battle script: the companion's turn")
    end
    return "attack", self:currentTurn().target
end

-- The hero's attack lands: half of the goblin's full health off.
function BattleManager:heroHits()
    local before = battle.GetHealth(kGoblinSlot)
    battle.SetHealth(kGoblinSlot, before - math.ceil(battle.GetMaxHealth(kGoblinSlot) / 2))
    local after = battle.GetHealth(kGoblinSlot)
    print("battle script: the hero hits the goblin, health " .. before .. " -> " .. after)
    battle.StatusText("The goblin takes " .. (before - after) .. " damage", 2)
    battle.PopupNumber(kGoblinSlot)
    battle.PlaySound3D(kGoblinSlot, "Battle/Thud")
    battle.PlayNamedEffect("hit", kGoblinSlot, "Effects/Dust.Effct")
end

-- A beat without position opens the fight and another closes it.
BattleManager.callbacks.onStart = function(self)
    battle.PlaySound2D("Battle/Beat")
end

BattleManager.callbacks.onVictory = function(self)
    battle.SetRewards(40, 7)
    battle.PlaySound2D("Battle/Beat")
end

BattleManager.callbacks.internalActionEnd = function(self)
    if battle.GetCurrentActor() == kHeroSlot then
        self:heroHits()
        -- The timed press belongs to the attack that ended.
        battle.SetInputMode("default")
    end
    self.actionsDone = self.actionsDone + 1
    if self.actionsDone >= self.actionsToWin then
        battle.ChangeCamera("Victory", 1.0)
    end
end

gQuill = gQuill or {}
if not gQuill.OnBattleDone then
    function gQuill:OnBattleDone(won, retreated)
        print("gQuill: battle done, won " .. tostring(won) .. ", retreated " .. tostring(retreated))
    end
end
