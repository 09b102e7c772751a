-- The host of the second end-to-end match: hosts and starts it as host.lua does; the joiner is killed at tick 300.
-- A player whose program ends without a word leaves the match: its column is rebuilt and removed, and the host
-- plays on alone, with no error dialog, to tick 600, ends the match and is back in its lobby.
dofile(scriptFolder .. "/common.lua")

hostAndStart()
waitFor(function() return removedPlayers() == 1 end)
log("alone at " .. tick())
waitFor(function() return tick() >= 600 end)
assert(errorDialogs() == 0, "an error dialog for a player who left")
endAndReturnToLobby()
