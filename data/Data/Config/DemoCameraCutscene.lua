-- A demo session (demoSession = "Data/Config/DemoCameraCutscene.lua") for the camera cutscene: it
-- skips the opening cutscene, gives the level the audio environment with the theme as its ambient
-- music, plays "Cutscenes/Flyby" and prints where the camera is and the time of day every half
-- second until a while after the cutscene has ended, then quits. Its steps and prints go by the
-- main world's clock, which the cutscene runs on; only the time-out counts the frames' times.

assert(loadfile("Data/Config/DemoSteps.lua"))()

local session = DemoStepper({ printed = 0, wall = 0 }, DemoPrintSteps("demo camera"))
local Enter = session.Enter

function session.Update(dt, tick)
    session.wall = session.wall + dt
    session.time = math.max(session.time, tick / 60)
    local waited = session.Waited()
    if session.step == "intro" and session.SkipIntro() then
        sound.SetAudioEnvironment("Sounds/OutdoorsTheme.AEnv")
        Enter("intro skipped")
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
            local hours, minutes, seconds = game.GetTimeOfDay()
            print(string.format("demo camera: %.1f s at %s, time of day %02d:%02d:%05.2f", waited,
                                debug.GetCutsceneActorPosition("camera"), hours, minutes, seconds))
        end
        if session.step == "flyby playing" and cutscenes.HasCutsceneBeenViewed("Cutscenes/Flyby") then
            Enter("flyby ended")
        elseif session.step == "flyby ended" and waited > 1.5 then
            session.Quit("done")
        end
    end
    if session.step ~= "done" and session.wall > 90 then
        session.Quit("timed out")
    end
end

DemoSession = session
