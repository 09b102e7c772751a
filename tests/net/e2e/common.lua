-- What the scripts of the end-to-end matches share: waiting, and the host's and the joiner's way into a match.

-- Yields a frame at a time until done() answers true.
function waitFor(done)
    while not done() do
        coroutine.yield()
    end
end

-- Hosts a LAN session, waits for the joiner, sets the map (applied only once the host's message comes back) and
-- starts the match.
function hostAndStart()
    assert(setup.hostGame(1, false) == 0, "host failed")
    waitFor(function() return setup.getNumPlayers() == 2 end)
    log("player " .. setup.getMyPlayerID())
    setup.setMap(7)
    assert(setup.getCurrentMap() ~= 7, "map applied before the host's message came back")
    waitFor(function() return setup.getCurrentMap() == 7 end)
    waitFor(function() return setup.startGame() end)
end

-- Finds the host's LAN session and joins it; a search that ends before the host has come up, or a join that
-- fails, starts over.
function findAndJoin()
    local joined = false
    repeat
        repeat
            waitFor(function() return setup.findGames(1) end)
            waitFor(function() return setup.getNumGames() > 0 or not setup.isFinding() end)
        until setup.getNumGames() > 0
        local result = setup.joinGame(0)
        if result == 0 then
            waitFor(function()
                local status = setup.getJoinStatus()
                return status == 5 or status == 4 or status == 0
            end)
            joined = setup.getJoinStatus() == 5
        end
        if not joined then
            log("join failed " .. result .. " " .. setup.getCreationError())
        end
    until joined
    waitFor(function() return setup.getNumPlayers() == 2 end)
    log("player " .. setup.getMyPlayerID())
end

-- Ends the running match and waits until the session is a match lobby again (the players' ready messages after
-- the match make it one).
function endAndReturnToLobby()
    assert(setup.endGame(), "no match to end")
    waitFor(function() return setup.getJoinStatus() == 5 and not setup.endGame() end)
    waitFor(function() return setup.getMatchState() == 4 end)
    log("in lobby " .. setup.getMatchState())
end
