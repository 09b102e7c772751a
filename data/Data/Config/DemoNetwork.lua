-- A demo session of a network match (demoSession = "Data/Config/DemoNetwork.lua"), for the host
-- (netMode 2) and the client (netMode 4) alike: the host starts the match once the client is in
-- its session, both play 600 ticks of the demo level, end the match together and, once it is
-- over, ask the application to quit. A match that ends before (a desync) quits as well; one whose session
-- is lost leaves the end to the application.
-- A session that sets DemoNetworkOptions before it runs this one may end the match at another tick
-- (endTick) and stay after its end (stayAfterEnd): the client then quits a second later, the host once the
-- client has left its session.

local options = DemoNetworkOptions or {}
local endTick = options.endTick or 600
local session = { step = "lobby", time = 0, since = 0 }

local function Enter(step, tick)
    session.step = step
    session.since = session.time
    print("demo session: " .. step .. " at tick " .. tick)
end

function session.Update(dt, tick)
    session.time = session.time + dt
    if session.step == "lobby" then
        if setup.isHost() then
            if setup.getNumPlayers() >= 2 and setup.startGame() then
                Enter("match started", tick)
            end
        elseif tick > 0 then
            Enter("match started", tick)
        end
    elseif session.step == "match started" then
        if tick >= endTick then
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
            if not options.stayAfterEnd then
                app.RequestExitGame()
            end
        end
    elseif session.step == "match over" and options.stayAfterEnd then
        local waited = session.time - session.since
        if (not setup.isHost() and waited > 1) or (setup.isHost() and (setup.getNumPlayers() < 2 or waited > 15)) then
            Enter("done", tick)
            app.RequestExitGame()
        end
    end
end

DemoSession = session
