-- The lantern errand (the mission "Demo/Lantern"), which the demo level's mission starts: a
-- checkpoint mission, so its first tick saves where the player stands; a failure restores that
-- checkpoint, and a completion marks its code complete. It reports each of its moments.

Missions = Missions or {}
Missions.Demo = Missions.Demo or {}
Missions.Demo.Lantern = Missions.Demo.Lantern or {}
local Lantern = Missions.Demo.Lantern

Lantern.IsCheckpoint = true
Lantern.MissionCode = "LanternLit"

function Lantern:MissionStart(restored, wasActive)
    print("Demo/Lantern: MissionStart " .. tostring(restored) .. " " .. tostring(wasActive))
end

function Lantern:MissionFail()
    print("Demo/Lantern: MissionFail")
end

function Lantern:MissionComplete()
    print("Demo/Lantern: MissionComplete")
end

function Lantern:MissionEnd()
    print("Demo/Lantern: MissionEnd")
end
