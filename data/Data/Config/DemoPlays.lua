-- A demo session (demoSession = "Data/Config/DemoPlays.lua") that plays the demo level through
-- with the scripted input of DemoPlays.input: the opening cutscene is skipped, the player walks
-- past the goblin, which pounces, and once the battle is over the session writes the autosave
-- and, a second later, asks the application to quit. Should no battle come within a minute, it
-- quits anyway.

local session = { time = 0, step = "playing", since = 0 }

local function Enter(step)
    session.step = step
    session.since = session.time
    print("demo session: " .. step)
end

function session.Update(dt)
    session.time = session.time + dt
    local waited = session.time - session.since
    if session.step == "playing" then
        if game.IsInBattle() then
            Enter("battle")
        elseif waited > 60 then
            Enter("no battle")
            app.RequestExitGame()
        end
    elseif session.step == "battle" then
        if not game.IsInBattle() then
            Enter("battle over")
        end
    elseif session.step == "battle over" then
        if waited >= 1 then
            app.WriteHRSave()
            Enter("saved")
        end
    elseif session.step == "saved" then
        if waited >= 1 then
            Enter("done")
            app.RequestExitGame()
        end
    end
end

DemoSession = session
