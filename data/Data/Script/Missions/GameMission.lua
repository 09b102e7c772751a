-- The mission of the demo level: the opening cutscene plays once, on the mission's first tick.

Missions = Missions or {}
Missions.GameMission = Missions.GameMission or {}
local GameMission = Missions.GameMission

function GameMission:Tick(dt)
    if not self.introStarted then
        self.introStarted = true
        self.intro = cutscenes.StartCutscene("Cutscenes/Intro")
    end
end
