-- The joiner of the second end-to-end match: joins as joiner.lua does and is killed at tick 300 of the match.
local function waitFor(done)
    while not done() do
        coroutine.yield()
    end
end

local joined = false
repeat
    repeat
        waitFor(function() return setup.findGames(1) end)
        waitFor(function() return setup.getNumGames() > 0 or not setup.isFinding() end)
    until setup.getNumGames() > 0
    if setup.joinGame(0) == 0 then
        waitFor(function() return setup.getJoinStatus() == 5 or setup.getJoinStatus() == 4 or setup.getJoinStatus() == 0 end)
        joined = setup.getJoinStatus() == 5
    end
until joined
waitFor(function() return tick() >= 300 end)
log("killed at " .. tick())
die()
