-- A demo session (demoSession = "Data/Config/DemoDebug.lua") for the debug library: it prints the
-- level's name, loads a camera settings resource and lists its attributes, sets the player's
-- collision layer and back, makes and collects a test entity, runs the simulation at half speed
-- for two seconds and then locked to the frame rate for one, reporting the main world's ticks
-- against the time that passed, and quits.

local session = { time = 0, step = "start", since = 0, sinceTick = 0, frames = 0 }

local function Enter(step, tick)
    session.step = step
    session.since = session.time
    session.sinceTick = tick
    session.frames = 0
    print("demo debug: " .. step)
end

-- The player's entity, which the rules name after its prototype.
local function FindPlayer()
    for _, entity in rtti.IterEntities() do
        if string.find(rtti.GetName(entity), "^QuillPlayer") then
            return entity
        end
    end
end

-- The attribute names of a ListAttributes answer: lines split at 0x03, the name before 0x01.
local function AttributeNames(list)
    local names = {}
    for line in string.gmatch(list, "[^\3]+") do
        names[#names + 1] = string.match(line, "^[^\1]*")
    end
    return table.concat(names, ",")
end

function session.Update(dt, tick)
    session.time = session.time + dt
    session.frames = session.frames + 1
    local waited = session.time - session.since
    if session.step == "start" and waited > 1 then
        print("demo debug: level " .. tostring(debug.GetLevelName()))
        local row = debug.LoadResource("Gameplay/Camera/Player/Exploration.CamSt")
        print("demo debug: row " .. row)
        print("demo debug: attributes " .. AttributeNames(debug.ListAttributes(row)))
        -- The player's collision layer set to 5 and back.
        local player = FindPlayer()
        local layer = debug.GCL(player)
        debug.SCL(player, 5)
        print("demo debug: collision layer " .. layer .. " set to " .. debug.GCL(player))
        debug.SCL(player, layer)
        -- A test entity of the Debug domain, made and collected at once.
        debug.TestEnt()
        debug.GarbageCollect()
        slomo(0.5)
        Enter("slowed", tick)
    elseif session.step == "slowed" and waited >= 2 then
        print(string.format("demo debug: slowed %.3f s, %d ticks", waited, tick - session.sinceTick))
        slomo(1)
        app.LockSimToFramerate()
        Enter("locked", tick)
    elseif session.step == "locked" and waited >= 1 then
        print(string.format("demo debug: locked %d frames, %d ticks", session.frames, tick - session.sinceTick))
        app.UnlockSimFromFramerate()
        Enter("done", tick)
        app.RequestExitGame()
    elseif session.step ~= "done" and session.time > 60 then
        Enter("timed out", tick)
        app.RequestExitGame()
    end
end

DemoSession = session
