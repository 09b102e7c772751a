-- A demo session (demoSession = "Data/Config/DemoWorldStates.lua") for the world states: once the
-- opening cutscene is skipped it switches the level to the world state "Ruined", reloads the
-- objects of every active tile, teleports the player to the marker in the middle of tile (1, 0)
-- and quits once the tiles have followed.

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
        game.SetGameState("Ruined")
        debug.FlagTilesForReload()
        debug.ReloadFlaggedTiles()
        Enter("ruined")
    elseif session.step == "ruined" and waited > 0.5 then
        game.TeleportPlayer(FindPlayer(), rtti.GetEntityNamed("TileMarker"))
        Enter("teleported")
    elseif session.step == "teleported" and waited > 1 then
        session.Quit("done")
    elseif session.step ~= "done" and session.time > 60 then
        session.Quit("timed out")
    end
end

DemoSession = session
