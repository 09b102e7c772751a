-- A demo session of a network match of three (demoSession = "Data/Config/DemoNetwork3.lua"), for the host
-- (netMode 2) and the two clients (netMode 4) alike: the host starts the match once both clients are in its
-- session (and they have had a moment to meet each other), everyone plays 600 ticks of the demo level, ends the match and, once it is over, asks the application
-- to quit. A host that goes away during play leaves the others to a new host; they play on.

local session = { step = "lobby", together = 0 }

local function Enter(step, tick)
    session.step = step
    print("demo session: " .. step .. " at tick " .. tick)
end

function session.Update(dt, tick)
    if session.step == "lobby" then
        if setup.isHost() then
            -- The last to join meets the others over links of its own: the host gives those links three
            -- seconds before it launches, so every machine knows every player when the launch arrives.
            session.together = setup.getNumPlayers() >= 3 and session.together + dt or 0
            if session.together >= 3 and setup.startGame() then
                Enter("match started", tick)
            end
        elseif tick > 0 then
            Enter("match started", tick)
        end
    elseif session.step == "match started" then
        if tick >= 600 then
            Enter("ending", tick)
        end
    elseif session.step == "ending" then
        -- Asked again every frame until the match is over: the end travels through the lock-step.
        if not setup.endGame() then
            Enter("match over", tick)
            app.RequestExitGame()
        end
    end
end

DemoSession = session
