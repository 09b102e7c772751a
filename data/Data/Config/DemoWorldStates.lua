-- A demo session (demoSession = "Data/Config/DemoWorldStates.lua") for the world states: once the
-- opening cutscene is skipped it stands the player in the cave mouth (whose scope streams the cave
-- in), switches the level to the world state "Ruined" and reloads the objects of every active tile,
-- then switches back to the level's own state and reloads them again, teleports the player to the
-- marker in the middle of tile (1, 0) and quits once the tiles have followed.

assert(loadfile("Data/Config/DemoSteps.lua"))()

local session = DemoStepper({}, DemoPrintSteps("demo world states"))
local Enter = session.Enter

-- The player's entity, which the rules name after its prototype.
local function FindPlayer()
    for _, entity in rtti.IterEntities() do
        if string.find(rtti.GetName(entity), "^QuillPlayer") then
            return entity
        end
    end
end

function session.Update(dt)
    session.time = session.time + dt
    local waited = session.Waited()
    if session.step == "intro" and session.SkipIntro() then
        Enter("intro skipped")
    elseif session.step == "intro skipped" and waited > 1 then
        game.TeleportPlayer(FindPlayer(), rtti.GetEntityNamed("CaveMouth"))
        Enter("in the cave mouth")
    elseif session.step == "in the cave mouth" and waited > 0.5 then
        game.SetGameState("Ruined")
        debug.FlagTilesForReload()
        debug.ReloadFlaggedTiles()
        Enter("ruined")
    elseif session.step == "ruined" and waited > 0.5 then
        game.SetGameState("")
        debug.FlagTilesForReload()
        debug.ReloadFlaggedTiles()
        Enter("back")
    elseif session.step == "back" and waited > 0.5 then
        game.TeleportPlayer(FindPlayer(), rtti.GetEntityNamed("TileMarker"))
        Enter("teleported")
    elseif session.step == "teleported" and waited > 1 then
        session.Quit("done")
    elseif session.step ~= "done" and session.time > 60 then
        session.Quit("timed out")
    end
end

DemoSession = session
