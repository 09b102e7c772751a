-- A demo session (demoSession = "Data/Config/DemoStreamed.lua") for a cutscene that streams its
-- shots' clumps: once the opening cutscene is skipped it plays "Cutscenes/Streamed", whose
-- shot-clump table asks for each shot's clump ahead of the shot, and quits a second after it has
-- ended.

assert(loadfile("Data/Config/DemoSteps.lua"))()

local session = DemoStepper({}, DemoPrintSteps("demo streamed"))
local Enter = session.Enter

function session.Update(dt)
    session.time = session.time + dt
    local waited = session.Waited()
    if session.step == "intro" and session.SkipIntro() then
        Enter("intro skipped")
    elseif session.step == "intro skipped" and waited > 1 then
        session.ref = cutscenes.LoadAndPauseCutscene("Cutscenes/Streamed")
        cutscenes.PlayCutscene(session.ref)
        Enter("playing")
    elseif session.step == "playing" and waited > 0.5 and not cutscenes.IsCutscenePlaying(session.ref) then
        Enter("ended")
    elseif session.step == "ended" and waited > 1 then
        session.Quit("done")
    elseif session.step ~= "done" and session.time > 60 then
        session.Quit("timed out")
    end
end

DemoSession = session
