-- A demo session (demoSession = "Data/Config/DemoContinue.lua"): prints what the front end shows
-- of the first save slot, continues the saved game after one second and asks the application to
-- quit once the continued game has played two seconds of the main world's clock (120 ticks past
-- the request, with its player there), however long its level took to load. A slot with no save
-- continues nothing, and the game it started in plays on until then. Should that not come within
-- 90 s of the wall clock, it quits anyway.

assert(loadfile("Data/Config/DemoSteps.lua"))()

local session = DemoStepper({ tick = 0 }, nil, "start")

function session.Update(dt, tick)
    session.time = session.time + dt
    session.tick = tick or session.tick
    if session.step == "start" and session.time >= 0.5 then
        frontend.BeginLoadSaveDetails()
        session.Enter("details")
    elseif session.step == "details" and session.Waited() >= 0.5 then
        print("demo slot 0: " .. table.concat({ frontend.GetSaveSlotDetails(0) }, ","))
        app.RequestContinueGame()
        session.continueTick = session.tick
        session.Enter("continuing")
    elseif session.step == "continuing" and game.GetLocalPlayer() ~= nil and session.tick >= session.continueTick + 120 then
        session.Quit("done")
    elseif session.step ~= "done" and session.step ~= "timed out" and session.time > 90 then
        session.Quit("timed out")
    end
end

DemoSession = session
