-- The DemoPlays session (demoSession = "Data/Config/DemoPlaysSlowed.lua", with QUILL_INPUT_SCRIPT =
-- Data/Config/DemoPlays.input) with the worlds at a third of their speed (slomo): the same ticks with
-- the same input, played over three times the time, so that a build whose frames take longer
-- than a tick still draws a frame after most of them. Run from the data folder, as the program and its tests
-- are.

dofile("Data/Config/DemoPlays.lua")
local plays = DemoSession
local session = {}

function session.Update(dt, tick)
    -- Each frame: a level's start sets the worlds' time parameters anew.
    slomo(1 / 3)
    plays.Update(dt, tick)
end

DemoSession = session
