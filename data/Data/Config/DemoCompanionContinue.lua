-- A demo session (demoSession = "Data/Config/DemoCompanionContinue.lua") that continues the saved
-- game one second in; once the continued game has played a second (60 ticks of the main world,
-- or after 30 seconds at the latest) it prints the party it finds and asks the application to
-- quit.

local session = { time = 0, continued = false, firstTick = nil, done = false }

function session.Update(dt, tick)
    session.time = session.time + dt
    if not session.continued then
        if session.time >= 1 then
            session.continued = true
            app.RequestContinueGame()
        end
        return
    end
    if session.done then
        return
    end
    if session.firstTick == nil and game.GetLocalPlayer() ~= nil and tick > 0 then
        session.firstTick = tick
    end
    if (session.firstTick ~= nil and tick >= session.firstTick + 60) or session.time > 30 then
        session.done = true
        local companion = game.GetCompanionEntity(0)
        print("demo companion: continued with " .. tostring(game.GetCompanionCount()) .. " companions ("
            .. table.concat(game.GetPartyNames() or {}, ", ") .. "), found " .. tostring(companion ~= nil)
            .. ", health " .. tostring(game.GetCurrentHealth(1)))
        app.RequestExitGame()
    end
end

DemoSession = session
