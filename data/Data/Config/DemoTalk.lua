-- A demo session (demoSession = "Data/Config/DemoTalk.lua", with the input script
-- "Data/Config/DemoTalk.input") for the talk by the start: once the player's talk with the talker
-- has ended it plays "Cutscenes/TalkMusic" (music and a line of the player's) and reports when that
-- has been viewed. It does not quit: the talk test ends the program.

local session = { time = 0, step = "waiting", since = 0 }

local function Enter(step)
    session.step = step
    session.since = session.time
    print("demo talk: " .. step)
end

-- The state of the talker's conversation ("CoTalking::SayStuff" while it speaks).
local function TalkState()
    local talker = rtti.GetEntityNamed("Talker")
    local talking = talker and rtti.GetComponent(talker, "CoTalking")
    return talking and rtti.GetCurrentState(talking) or ""
end

function session.Update(dt)
    session.time = session.time + dt
    if session.step == "waiting" and TalkState() == "CoTalking::SayStuff" then
        Enter("talking")
    elseif session.step == "talking" and TalkState() ~= "CoTalking::SayStuff" then
        Enter("talk ended")
        cutscenes.PlayCutscene(cutscenes.LoadAndPauseCutscene("Cutscenes/TalkMusic"))
    elseif session.step == "talk ended" and cutscenes.HasCutsceneBeenViewed("Cutscenes/TalkMusic") then
        Enter("cutscene viewed")
    elseif session.step ~= "cutscene viewed" and session.step ~= "timed out" and session.time > 80 then
        Enter("timed out")
    end
end

DemoSession = session
