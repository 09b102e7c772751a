-- The joiner of the end-to-end match: finds the host's LAN session, joins it, waits for the host's map, plays 600
-- ticks of the match the host starts, ends it and waits until the session is back in its lobby.
dofile(scriptFolder .. "/common.lua")

findAndJoin()
waitFor(function() return setup.getCurrentMap() == 7 end)
waitFor(function() return tick() >= 600 end)
endAndReturnToLobby()
