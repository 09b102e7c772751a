-- A demo session of a network match (demoSession = "Data/Config/DemoNetwork.lua"), for the host
-- (netMode 2) and the client (netMode 4) alike: the host starts the match once the client is in
-- its session, both play 600 ticks of the demo level, end the match together and, once it is
-- over, ask the application to quit. A match that ends before (a desync) quits as well; one whose session
-- is lost leaves the end to the application.

local session = { step = "lobby" }

local function Enter(step, tick)
    session.step = step
    print("demo session: " .. step .. " at tick " .. tick)
end

function session.Update(dt, tick)
    if session.step == "lobby" then
        if setup.isHost() then
            if setup.getNumPlayers() >= 2 and setup.startGame() then
                Enter("match started", tick)
            end
        elseif tick > 0 then
            Enter("match started", tick)
        end
    elseif session.step == "match started" then
        if tick >= 600 then
            Enter("ending", tick)
        elseif debug.SyncManager_GetChecksumEnabled() == nil then
            -- The match ended under the session: there is no gateway any more.
            if setup.hasLaunched() == 1 then
                -- A desync, in the launched session: the match is over.
                Enter("match over", tick)
                app.RequestExitGame()
            else
                -- The link to the session was lost: this session cannot go on, and the application ends
                -- the program once it finds no session to join again.
                Enter("session lost", tick)
            end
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
