-- The host of the end-to-end match: hosts a LAN session, waits for the joiner, sets the map (applied when the
-- message comes back), starts the match, plays 600 ticks, ends it and waits until the session is back in its lobby.
local function waitFor(done)
    while not done() do
        coroutine.yield()
    end
end

assert(setup.hostGame(1, false) == 0, "host failed")
waitFor(function() return setup.getNumPlayers() == 2 end)
log("player " .. setup.getMyPlayerID())
setup.setMap(7)
assert(setup.getCurrentMap() ~= 7, "map applied before the host's message came back")
waitFor(function() return setup.getCurrentMap() == 7 end)
waitFor(function() return setup.startGame() end)
waitFor(function() return tick() >= 600 end)
assert(setup.endGame(), "no match to end")
waitFor(function() return setup.getJoinStatus() == 5 and not setup.endGame() end)
-- The players' ready messages after the match make it a match lobby again.
waitFor(function() return setup.getMatchState() == 4 end)
log("in lobby " .. setup.getMatchState())
