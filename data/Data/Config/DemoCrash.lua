-- A demo session that faults the main thread once the local game has played 90 ticks (demoSession =
-- "Data/Config/DemoCrash.lua", with test.allowTestSegFault = true), for the crash handling: what the run leaves
-- behind is the platform's dump, the program's own dump and the match's input recording.

local session = {}

function session.Update(dt, tick)
    if tick >= 90 then
        print("demo session: faulting at tick " .. tick)
        debug.TestSegFault()
    end
end

DemoSession = session
