-- The joiner of the second end-to-end match: joins as joiner.lua does and is killed at tick 300 of the match.
dofile(scriptFolder .. "/common.lua")

findAndJoin()
waitFor(function() return tick() >= 300 end)
log("killed at " .. tick())
die()
