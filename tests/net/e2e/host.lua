-- The host of the end-to-end match: hosts a LAN session, waits for the joiner, sets the map, starts the match,
-- plays 600 ticks, ends it and waits until the session is back in its lobby.
dofile(scriptFolder .. "/common.lua")

hostAndStart()
waitFor(function() return tick() >= 600 end)
endAndReturnToLobby()
