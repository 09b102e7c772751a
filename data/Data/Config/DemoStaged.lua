-- A demo session (demoSession = "Data/Config/DemoStaged.lua", with QUILL_INPUT_SCRIPT =
-- "Data/Config/DemoStaged.input") for the staged cutscene: it skips the opening cutscene, plays
-- "Cutscenes/Staged", prints where its guard is every second, then whether the guard still
-- exists, and where the player is before and after the scripted W key walks it, and quits.
--
-- Every step waits on the main world's clock, the one the input script and the cutscenes run on:
-- on a loaded machine the frames' own times drift from it, and the walk would no longer come after
-- the cutscene. Only the time-out counts the frames' times, so that it also ends a world that never
-- ticks.

assert(loadfile("Data/Config/DemoSteps.lua"))()

local session = DemoStepper({ printed = 0, wall = 0 }, function(step, session)
    print(string.format("demo staged: %s (%.2f s)", step, session.time))
end)
local Enter = session.Enter

local function FindPlayer()
    for _, entity in rtti.IterEntities() do
        if string.find(rtti.GetName(entity), "^QuillPlayer") then
            return entity
        end
    end
end

local function Place(entity)
    return string.format("%.2f, %.2f, %.2f", game.GetAbsPosition(entity))
end

function session.Update(dt, tick)
    session.wall = session.wall + dt
    session.time = math.max(session.time, tick / 60)
    local waited = session.Waited()
    if session.step == "intro" and session.SkipIntro() then
        Enter("intro skipped")
    elseif session.step == "intro skipped" and waited > 1 and not cutscenes.IsCutscenePlaying() then
        session.ref = cutscenes.LoadAndPauseCutscene("Cutscenes/Staged")
        cutscenes.PlayCutscene(session.ref)
        Enter("staged requested")
    elseif session.step == "staged requested" and cutscenes.IsCutscenePlaying(session.ref) then
        Enter("staged playing")
        -- The first print half a second in: the cutscene makes its guard on the ticks after it
        -- starts, and a frame can come between; the guard sets off at 1 s.
        session.printed = session.time - 0.5
    elseif session.step == "staged playing" then
        if cutscenes.HasCutsceneBeenViewed("Cutscenes/Staged") then
            Enter("staged ended")
        elseif session.time - session.printed >= 1 then
            session.printed = session.time
            local guard = cutscenes.GetEntityByName(session.ref, "Guard")
            print("demo staged: guard " .. (guard and ("at " .. Place(guard)) or "missing"))
        end
    elseif session.step == "staged ended" and waited > 0.5 then
        print("demo staged: guard exists " .. tostring(rtti.GetEntityNamed("Guard") ~= nil))
        print("demo staged: player before walking at " .. Place(FindPlayer()))
        Enter("waiting for the walk")
    elseif session.step == "waiting for the walk" and session.time > 24 then
        -- After the W key's release at 23 s.
        print("demo staged: player after walking at " .. Place(FindPlayer()))
        session.Quit("done")
    end
    if session.step ~= "done" and session.wall > 90 then
        session.Quit("timed out")
    end
end

DemoSession = session
