-- The mission of the demo level: the opening cutscene plays once, on the mission's first tick,
-- and the marker stone by the path reports every entry and exit of the player. A new game (not
-- one restored from a checkpoint, whose tree holds its missions already) starts the lantern
-- errand once the opening cutscene is over: its checkpoint writes the autosave, which a game
-- continued during the opening must still find as the player left it.

Missions = Missions or {}
Missions.GameMission = Missions.GameMission or {}
local GameMission = Missions.GameMission

function GameMission:MissionStart(restored)
    self.restored = restored
end

function GameMission:Tick(dt)
    if not self.introStarted then
        self.introStarted = true
        self.intro = cutscenes.StartCutscene("Cutscenes/Intro")
    elseif not self.restored and not self.lanternStarted and not cutscenes.IsCutscenePlaying() then
        self.lanternStarted = true
        -- The errand's objective is in place before its first tick saves the checkpoint, which
        -- keeps it.
        local lantern = game.StartMission("Demo/Lantern")
        if lantern ~= nil then
            game.AddQuestObjective(lantern, "Missions/Demo/LightTheLantern")
        end
    end
    if not self.markerWatched then
        self.markerWatched = true
        local marker = game.CreateTriggerVolumeNotification("MarkerStone")
        if marker ~= nil then
            game.AddMissionNotification(self, marker, true, function(notification)
                if rtti.GetAttribute(notification, "Added") then
                    print("marker stone entered")
                else
                    print("marker stone left")
                end
            end)
        end
    end
end
