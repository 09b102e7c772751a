-- A demo session (demoSession = "Data/Config/DemoShake.lua") that shakes every active camera
-- once, at the main world's tick 540 (nine seconds in at 60 steps a second, past the skipped
-- intro): strength 1 for 1.5 s, fading out over its last half second, with a rumble of 0.3 s.
-- It does not quit.

local session = { shaken = false }

function session.Update(dt, tick)
    if not session.shaken and tick >= 540 then
        session.shaken = true
        game.DoGlobalCameraShake(1.0, 1.5, 0.0, 0.5, 15.0, 0.3, 0.8, 0.6)
        print("demo shake: started at tick " .. tick)
    end
end

DemoSession = session
