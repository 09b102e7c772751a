-- A demo session (demoSession = "Data/Config/DemoLineWaits.lua", with the input script
-- "Data/Config/DemoLineWaits.input") for the cutscene lines that wait: once the opening cutscene
-- is over (skipped by the input) it plays "Cutscenes/Talk", whose line holds it until interact is
-- let go and whose button wait holds it until Return. It does not quit: the test ends the program.

local session = { step = "waiting for the intro" }

function session.Update(dt)
    if session.step == "waiting for the intro" and cutscenes.IsCutscenePlaying() then
        session.step = "intro playing"
    elseif session.step == "intro playing" and not cutscenes.IsCutscenePlaying() then
        session.step = "talk playing"
        print("demo line waits: the talk cutscene starts")
        cutscenes.PlayCutscene(cutscenes.LoadAndPauseCutscene("Cutscenes/Talk"))
    end
end

DemoSession = session
