-- A demo session of a party's host waiting for an invited player (demoSession = "Data/Config/DemoPartyLobby.lua",
-- test.netMode = 2): from the lobby of the configured network game it hosts a party on the platform's lobbies, which
-- stacks above that lobby, names its lobby in the log ("hosting the session N of host type 5") and becomes the
-- current session; the session prints the current lobby as it changes. A player started with "+connect_lobby N"
-- (DemoInvited.lua), or one who accepts an invitation to it, joins; a second after the party has its second player,
-- or once that player has left again, the host quits.

local session = { hosted = -1, shown = "", together = 0, quitting = false }

function session.Update(dt, tick)
    if session.quitting then
        return
    end
    if session.hosted ~= 0 then
        if setup.getHostType() ~= 1 then
            return -- the configured network game's lobby is not up yet
        end
        local result = setup.hostGame(5, true)
        if result ~= session.hosted then
            session.hosted = result
            print("demo party lobby: hosting a party: " .. result)
        end
        return
    end
    local players = setup.getNumPlayers()
    local shown = "match state " .. setup.getMatchState() .. ", host type " .. setup.getHostType() .. ", " ..
        players .. " player(s), I am player " .. setup.getMyPlayerID()
    if shown ~= session.shown then
        session.shown = shown
        print("demo party lobby: " .. shown)
    end
    if setup.getHostType() == 5 and players >= 2 then
        session.together = session.together + dt
    end
    -- A second together, or the second player gone again (it quits after its own second).
    if session.together > 1 or (session.together > 0 and players < 2) then
        session.quitting = true
        print("demo party lobby: quitting")
        app.RequestExitGame()
    end
end

DemoSession = session
