-- The host of the second end-to-end match: hosts and starts it as host.lua does; the joiner is killed at tick 300.
-- A player whose program ends without a word leaves the match: its column is rebuilt and removed, and the host
-- plays on alone, with no error dialog, to tick 600, ends the match and is back in its lobby.
local function waitFor(done)
    while not done() do
        coroutine.yield()
    end
end

assert(setup.hostGame(1, false) == 0, "host failed")
waitFor(function() return setup.getNumPlayers() == 2 end)
setup.setMap(7)
waitFor(function() return setup.getCurrentMap() == 7 end)
waitFor(function() return setup.startGame() end)
waitFor(function() return removedPlayers() == 1 end)
log("alone at " .. tick())
waitFor(function() return tick() >= 600 end)
assert(errorDialogs() == 0, "an error dialog for a player who left")
assert(setup.endGame(), "no match to end")
waitFor(function() return setup.getJoinStatus() == 5 and not setup.endGame() end)
-- The players' ready messages after the match make it a match lobby again.
waitFor(function() return setup.getMatchState() == 4 end)
log("in lobby " .. setup.getMatchState())
