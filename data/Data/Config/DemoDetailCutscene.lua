-- A demo session (demoSession = "Data/Config/DemoDetailCutscene.lua") for the detail cutscene: it
-- skips the opening cutscene, waits a second (and five of the frames' times, for the level to stream
-- in), plays "Cutscenes/Detail" and quits two seconds (and three of the frames' times) after that
-- cutscene has ended. It prints the main world's ticks at which it asked for the cutscene, at which
-- the cutscene began to play and at which it had ended; its steps go by that clock. It gives up
-- after a minute and a half of the wall clock and of the world's clock (drawing every tick on a slow
-- machine, the world ticks slower than the real clock).

assert(loadfile("Data/Config/DemoSteps.lua"))()

local session = DemoStepper({ wall = 0 }, DemoPrintSteps("demo detail"))
local Enter = session.Enter

function session.Update(dt, tick)
    session.wall = session.wall + dt
    session.time = math.max(session.time, tick / 60)
    local waited = session.Waited()
    if session.step == "intro" and session.SkipIntro() then
        Enter("intro skipped")
        -- The level streams in by the real clock: five seconds of it besides the world's second
        -- let a loaded machine draw the level (its lanterns, their shadows) before the cutscene.
        session.skippedWall = session.wall
    elseif session.step == "intro skipped" and waited > 1 and session.wall - session.skippedWall > 5 and
        not cutscenes.IsCutscenePlaying() then
        session.ref = cutscenes.LoadAndPauseCutscene("Cutscenes/Detail")
        cutscenes.PlayCutscene(session.ref)
        Enter("detail requested")
        print("demo detail: requested at tick " .. tick)
    elseif session.step == "detail requested" and cutscenes.IsCutscenePlaying(session.ref) then
        Enter("detail playing")
        print("demo detail: playing at tick " .. tick)
    elseif session.step == "detail playing" and cutscenes.HasCutsceneBeenViewed("Cutscenes/Detail") then
        Enter("detail ended")
        print("demo detail: ended at tick " .. tick)
        session.endedWall = session.wall
    elseif session.step == "detail ended" and waited > 2 and session.wall - session.endedWall > 3 then
        session.Quit("done")
    end
    if session.step ~= "done" and session.wall > 90 and tick > 90 * 60 then
        session.Quit("timed out")
    end
end

DemoSession = session
