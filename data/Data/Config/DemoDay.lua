-- A demo session (demoSession = "Data/Config/DemoDay.lua") for the demo level's day: once the
-- opening cutscene is skipped (a cutscene holds the clock) it sets the clock to 19:00 and runs it
-- at an hour a second, prints the clock at every game hour it passes and quits once it is past
-- 23:00. Should the clock not get there within a minute of the wall clock, it quits anyway.

local session = { time = 0, step = "intro", since = 0, hour = -1 }

local function Enter(step)
    session.step = step
    session.since = session.time
    print("demo day: " .. step)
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
        game.SetTimeOfDay(19, 0)
        game.SetTimeOfDayScale(3600)
        Enter("evening")
    elseif session.step == "evening" then
        local hours, minutes = game.GetTimeOfDay()
        if hours ~= session.hour then
            session.hour = hours
            print(string.format("demo day: clock %02d:%02d", hours, minutes))
        end
        -- Past 23:00, or past midnight already after a slow frame.
        if (hours == 23 and minutes > 0) or hours < 19 then
            game.SetTimeOfDayScale(60)
            Enter("done")
            app.RequestExitGame()
        end
    end
    if session.step ~= "done" and session.time > 60 then
        Enter("timed out")
        app.RequestExitGame()
    end
end

DemoSession = session
