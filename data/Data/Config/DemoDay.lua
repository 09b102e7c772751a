-- A demo session (demoSession = "Data/Config/DemoDay.lua") for the demo level's day: once the
-- opening cutscene is skipped (a cutscene holds the clock) it sets the clock to 19:00 and runs it
-- at an hour a second, prints the clock at every game hour it passes and quits once it is past
-- 23:00. Should the clock not get there within a minute of the wall clock, it quits anyway.

assert(loadfile("Data/Config/DemoSteps.lua"))()

local session = DemoStepper({ hour = -1 }, DemoPrintSteps("demo day"))
local Enter = session.Enter

function session.Update(dt)
    session.time = session.time + dt
    local waited = session.Waited()
    if session.step == "intro" and session.SkipIntro() then
        Enter("intro skipped")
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
            session.Quit("done")
        end
    end
    if session.step ~= "done" and session.time > 60 then
        session.Quit("timed out")
    end
end

DemoSession = session
