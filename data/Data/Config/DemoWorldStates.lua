-- A demo session (demoSession = "Data/Config/DemoWorldStates.lua") for the world states: once the
-- opening cutscene is skipped it switches the level to the world state "Ruined", reloads the
-- objects of every active tile, teleports the player to the marker in the middle of tile (1, 0)
-- and quits once the tiles have followed.

local session = { time = 0, step = "intro", since = 0 }

-- The player's entity, which the rules name after its prototype.
local function FindPlayer()
    for _, entity in rtti.IterEntities() do
        if string.find(rtti.GetName(entity), "^QuillPlayer") then
            return entity
        end
    end
end

local function Enter(step)
    session.step = step
    session.since = session.time
    print("demo world states: " .. step)
end

function session.Update(dt)
    session.time = session.time + dt
    local waited = session.time - session.since
    -- The opening cutscene starts once the level's black screen has cleared, later on a loaded
    -- machine, and until it has begun to play in cutscene mode a skip only starts it: skip it on
    -- each update while it is up, and go on once a skip has ended it.
    if session.step == "intro" and waited > 2 and cutscenes.IsCutscenePlaying() then
        cutscenes.SkipAllCutscenes()
        if not cutscenes.IsCutscenePlaying() then
            Enter("intro skipped")
        end
    elseif session.step == "intro skipped" and waited > 1 then
        game.SetGameState("Ruined")
        debug.FlagTilesForReload()
        debug.ReloadFlaggedTiles()
        Enter("ruined")
    elseif session.step == "ruined" and waited > 0.5 then
        game.TeleportPlayer(FindPlayer(), rtti.GetEntityNamed("TileMarker"))
        Enter("teleported")
    elseif session.step == "teleported" and waited > 1 then
        Enter("done")
        app.RequestExitGame()
    elseif session.step ~= "done" and session.time > 60 then
        Enter("timed out")
        app.RequestExitGame()
    end
end

DemoSession = session
