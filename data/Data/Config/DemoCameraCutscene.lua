-- A demo session (demoSession = "Data/Config/DemoCameraCutscene.lua") for the camera cutscene: it
-- skips the opening cutscene, plays "Cutscenes/Flyby" and prints where the camera is every half
-- second until a while after the cutscene has ended, then quits. Its steps and prints go by the
-- main world's clock, which the cutscene runs on; only the time-out counts the frames' times.

local session = { time = 0, step = "intro", since = 0, printed = 0, wall = 0 }

local function Enter(step)
    session.step = step
    session.since = session.time
    print("demo camera: " .. step)
end

function session.Update(dt, tick)
    session.wall = session.wall + dt
    session.time = math.max(session.time, tick / 60)
    local waited = session.time - session.since
    -- The opening cutscene starts once the level's black screen has cleared, later on a loaded
    -- machine, and until it has begun to play in cutscene mode a skip only starts it: skip it on
    -- each update while it is up, and go on once a skip has ended it.
    if session.step == "intro" and waited > 2 and cutscenes.IsCutscenePlaying() then
        cutscenes.SkipAllCutscenes()
        if not cutscenes.IsCutscenePlaying() then
            Enter("intro skipped")
        end
    elseif session.step == "intro skipped" and waited > 1 and not cutscenes.IsCutscenePlaying() then
        print("demo camera: at " .. debug.GetCutsceneActorPosition("camera"))
        session.ref = cutscenes.LoadAndPauseCutscene("Cutscenes/Flyby")
        cutscenes.PlayCutscene(session.ref)
        Enter("flyby requested")
    elseif session.step == "flyby requested" and cutscenes.IsCutscenePlaying(session.ref) then
        -- The cutscene starts on a later tick than the request, and moves the camera on the ticks
        -- after that: the first place is printed half a second in.
        Enter("flyby playing")
        session.printed = session.time
    elseif session.step == "flyby playing" or session.step == "flyby ended" then
        if session.time - session.printed >= 0.5 then
            session.printed = session.time
            print(string.format("demo camera: %.1f s at %s", waited, debug.GetCutsceneActorPosition("camera")))
        end
        if session.step == "flyby playing" and cutscenes.HasCutsceneBeenViewed("Cutscenes/Flyby") then
            Enter("flyby ended")
        elseif session.step == "flyby ended" and waited > 1.5 then
            Enter("done")
            app.RequestExitGame()
        end
    end
    if session.step ~= "done" and session.wall > 90 then
        Enter("timed out")
        app.RequestExitGame()
    end
end

DemoSession = session
