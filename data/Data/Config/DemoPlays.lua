-- A demo session (demoSession = "Data/Config/DemoPlays.lua") that plays the demo level through
-- with the scripted input of DemoPlays.input: the opening cutscene is skipped, the player walks
-- past the goblin, which pounces, and half a second after the battle is over the session writes
-- the autosave and, half a second later, asks the application to quit. Its steps follow the main
-- world's ticks (60 a second), so every run of the same input saves and quits at the same tick.
-- Should no battle come within a minute of the wall clock and of the main world's clock (a world
-- slowed, or drawing every tick on a slow machine, ticks slower than the real clock), it quits
-- anyway. From its first tick the level plays under the lit day "Climates/DemoLit.Climt" held at
-- noon, where its morning and evening blend half and half. It notes the tick at which the opening
-- cutscene is seen over ("demo session: cutscene over at tick <tick>", on the frame after it ends
-- at the latest).

local session = { time = 0, step = "playing", since = 0, tick = 0, sinceTick = 0, lit = false, cutscene = "waiting" }

local function Enter(step)
    session.step = step
    session.since = session.time
    session.sinceTick = session.tick
    print("demo session: " .. step .. " at tick " .. session.tick)
end

function session.Update(dt, tick)
    session.time = session.time + dt
    if tick > session.tick then
        session.tick = tick
    end
    -- Once the level runs (its start sets the level's own day), the lit day takes its place.
    if not session.lit and tick > 0 then
        session.lit = true
        game.SetDefaultClimate("Climates/DemoLit.Climt")
        game.SetTimeOfDay(12, 0)
        game.PauseTimeOfDay(true)
    end
    if session.cutscene == "waiting" and cutscenes.IsCutscenePlaying() then
        session.cutscene = "playing"
    elseif session.cutscene == "playing" and not cutscenes.IsCutscenePlaying() then
        session.cutscene = "over"
        print("demo session: cutscene over at tick " .. session.tick)
    end
    local waited = session.time - session.since
    local ticksWaited = session.tick - session.sinceTick
    if session.step == "playing" then
        if game.IsInBattle() then
            Enter("battle")
        elseif waited > 60 and ticksWaited > 3600 then
            Enter("no battle")
            app.RequestExitGame()
        end
    elseif session.step == "battle" then
        if not game.IsInBattle() then
            Enter("battle over")
        end
    elseif session.step == "battle over" then
        if ticksWaited >= 30 then
            app.WriteHRSave()
            Enter("saved")
        end
    elseif session.step == "saved" then
        if ticksWaited >= 30 then
            Enter("done")
            app.RequestExitGame()
        end
    end
end

DemoSession = session
