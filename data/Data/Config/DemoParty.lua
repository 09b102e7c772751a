-- A demo session of party matchmaking (demoSession = "Data/Config/DemoParty.lua") for the party's host
-- (netMode 2) and its member (netMode 4): once the member is in the host's lobby the host makes the lobby a
-- party and, once both wait in the party's lobby, has the party look for a party match. The host finds none and
-- hosts one, the member follows it there; the match launches, both play 300 ticks and end the match, and the reset
-- after it takes both back to the party's lobby, where they quit. When the member cannot follow (a refused join), the host leaves that
-- match, searches again and both quit.

local session = { step = "lobby", state = -1, joinStatus = -1, waited = 0, matches = 0 }

local function Enter(step, tick)
    session.step = step
    print("demo party: " .. step .. " at tick " .. tick)
end

local function Quit(tick)
    Enter("quitting", tick)
    app.RequestExitGame()
end

function session.Update(dt, tick)
    local state = setup.getMatchState()
    if state ~= session.state then
        session.state = state
        print("demo party: match state " .. state .. ", host type " .. setup.getHostType() .. ", " ..
            setup.getNumPlayers() .. " player(s)")
        if state == 3 then
            session.matches = session.matches + 1
        end
    end
    local joinStatus = setup.getJoinStatus()
    if joinStatus ~= session.joinStatus then
        session.joinStatus = joinStatus
        print("demo party: join status " .. joinStatus)
    end
    local host = setup.isHost()
    if session.step == "lobby" then
        if host then
            if state == 4 and setup.getNumPlayers() >= 2 and setup.setMode(2) then
                Enter("party", tick)
            end
        elseif state == 2 then
            Enter("party", tick)
        end
    elseif session.step == "party" then
        if host then
            -- A second in the party's lobby: the member is there too by then.
            if state == 2 and setup.getNumPlayers() >= 2 then
                session.waited = session.waited + dt
                if session.waited > 1 and setup.findGames(6) then
                    Enter("matchmaking", tick)
                end
            end
        elseif state == 3 then
            Enter("matchmaking", tick)
        end
    elseif session.step == "matchmaking" then
        if state == 4 then
            Enter("match lobby", tick)
        elseif state == 2 and session.matches > 0 then
            Quit(tick) -- the search was called off
        elseif host and setup.getMatchError() ~= 0 then
            Enter("searching again", tick)
        end
    elseif session.step == "searching again" then
        -- The failed match was left; the next one is found or hosted, and the run ends there.
        if setup.getMatchError() == 0 then
            setup.stopMatch()
            Enter("stopping", tick)
        end
    elseif session.step == "stopping" then
        if state == 2 then
            Quit(tick)
        end
    elseif session.step == "match lobby" then
        if host and setup.getJoinStatus() == 8 then
            setup.setMap(1)
            if setup.startGame() then
                Enter("launched", tick)
            end
        elseif not host and tick > 0 then
            Enter("match started", tick)
        end
    elseif session.step == "launched" then
        if tick > 0 then
            Enter("match started", tick)
        end
    elseif session.step == "match started" then
        if tick >= 300 then
            Enter("ending", tick)
        end
    elseif session.step == "ending" then
        -- Asked every frame until the end has gone through the lock-step (the member's game ends with it).
        if not setup.endGame() then
            -- The game is over: the reset leaves the match for the party's lobby.
            setup.reset()
            Enter("back", tick)
        end
    elseif session.step == "back" then
        if state == 2 and setup.getHostType() == 5 then
            Quit(tick)
        end
    end
end

DemoSession = session
