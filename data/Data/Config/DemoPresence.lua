-- The DemoPlays session (demoSession = "Data/Config/DemoPresence.lua", with QUILL_INPUT_SCRIPT =
-- Data/Config/DemoPlays.input), its battle played at a fifth of its pace: the demo battle is over in about two
-- seconds, and rich presence looks at the game every six, so the slower battle is sure to be seen. Run from the
-- data folder, as the program and its tests are.

dofile("Data/Config/DemoPlays.lua")
local plays = DemoSession
local session = { slowed = false }

function session.Update(dt, tick)
    plays.Update(dt, tick)
    local inBattle = game.IsInBattle()
    if inBattle ~= session.slowed then
        session.slowed = inBattle
        battle.SetTimeScale(inBattle and 0.2 or 1)
    end
end

DemoSession = session
