-- The joiner of the end-to-end match: finds the host's LAN session, joins it, waits for the host's map, plays 600
-- ticks of the match the host starts, ends it and waits until the session is back in its lobby.
local function waitFor(done)
    while not done() do
        coroutine.yield()
    end
end

-- A search that ends before the host has come up, or a join that fails, starts over.
local joined = false
repeat
    repeat
        waitFor(function() return setup.findGames(1) end)
        waitFor(function() return setup.getNumGames() > 0 or not setup.isFinding() end)
    until setup.getNumGames() > 0
    local result = setup.joinGame(0)
    if result == 0 then
        waitFor(function() return setup.getJoinStatus() == 5 or setup.getJoinStatus() == 4 or setup.getJoinStatus() == 0 end)
        joined = setup.getJoinStatus() == 5
    end
    if not joined then
        log("join failed " .. result .. " " .. setup.getCreationError())
    end
until joined
waitFor(function() return setup.getNumPlayers() == 2 end)
log("player " .. setup.getMyPlayerID())
waitFor(function() return setup.getCurrentMap() == 7 end)
waitFor(function() return tick() >= 600 end)
assert(setup.endGame(), "no match to end")
waitFor(function() return setup.getJoinStatus() == 5 and not setup.endGame() end)
-- The players' ready messages after the match make it a match lobby again.
waitFor(function() return setup.getMatchState() == 4 end)
log("in lobby " .. setup.getMatchState())
