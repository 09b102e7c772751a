-- A demo session (demoSession = "Data/Config/DemoWalkTwice.lua", with the input script
-- "Data/Config/DemoWalkTwice.input") for footsteps across a return to the front end: it skips the
-- opening cutscene, lets the input walk the player, quits to the menu (which unloads the level's
-- unreferenced resources) once the main world's clock passes 13 s, starts a new game from the
-- menu, skips its opening cutscene and quits once the second game's walk is over.

assert(loadfile("Data/Config/DemoSteps.lua"))()

local session = DemoStepper({ tick = 0 }, DemoPrintSteps("demo walk twice"))
local Enter = session.Enter

function session.Update(dt, tick)
    session.time = session.time + dt
    session.tick = tick
    local waited = session.Waited()
    if session.step == "intro" and session.SkipIntro() then
        Enter("first walk")
    elseif session.step == "first walk" and tick >= 780 then
        app.DoQuitToMenu()
        Enter("menu")
    elseif session.step == "menu" and waited > 2 and game.GetLocalPlayer() == nil then
        print("demo walk twice: new game " .. tostring(frontend.AttemptStartNewGame(0)))
        Enter("second intro")
    elseif session.step == "second intro" and game.GetLocalPlayer() ~= nil and session.SkipIntro() then
        Enter("second walk")
    elseif session.step == "second walk" and tick >= 1560 then
        session.Quit("done")
    end
    if session.step ~= "done" and session.step ~= "timed out" and session.time > 90 then
        session.Quit("timed out")
    end
end

DemoSession = session
