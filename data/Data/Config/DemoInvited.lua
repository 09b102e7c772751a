-- A demo session of a player started with "+connect_lobby N" (demoSession = "Data/Config/DemoInvited.lua",
-- test.netMode = 0): the join of lobby N takes the place of the local game, and the session prints the lobby it
-- is in as it changes; a second after it is in a party of two, or once the host has left that party, it quits.
-- Without a lobby to join ("+connect_lobby 0") the local game plays, and the session quits at tick 60 of it.

local session = { shown = "", together = 0, quitting = false }

local function Quit(why)
    session.quitting = true
    print("demo invited: " .. why .. ", quitting")
    app.RequestExitGame()
end

function session.Update(dt, tick)
    if session.quitting then
        return
    end
    local players = setup.getNumPlayers()
    local hostType = setup.getHostType()
    local shown = "match state " .. setup.getMatchState() .. ", host type " .. hostType .. ", " .. players ..
        " player(s), I am player " .. setup.getMyPlayerID()
    if shown ~= session.shown then
        session.shown = shown
        print("demo invited: " .. shown)
    end
    if hostType == 5 and players >= 2 then
        session.together = session.together + dt
        if session.together > 1 then
            Quit("in the party")
        end
    elseif session.together > 0 then
        -- The host quits after its own second together, which may end before this one's.
        Quit("in the party")
    elseif tick >= 60 then
        Quit("local game at tick " .. tick)
    end
end

DemoSession = session
