-- A demo session (demoSession = "Data/Config/DemoZipline.lua", with the input script
-- "Data/Config/DemoZipline.input") for the zip line beside the start: once the opening cutscene is
-- over it stands the player on the plateau of the line's mount ("ZiplineMount", two units above the
-- ground), and it prints where the player is every quarter of a second and each state the line
-- enters, so that the ride down the line and the walk after it show in the log. It does not quit:
-- the zip line test ends the program.

local session = { time = 0, next = 0, state = "", mounted = false }

local function LineState()
    local line = rtti.GetEntityNamed("Zipline")
    local zipline = line and rtti.GetComponent(line, "CoZipline")
    return zipline and rtti.GetCurrentState(zipline) or "none"
end

function session.Update(dt)
    session.time = session.time + dt
    local state = LineState()
    if state ~= session.state then
        session.state = state
        print("demo zipline: the line is " .. state)
    end
    local player = game.GetLocalPlayer()
    if player and not session.mounted and session.time >= 7.5 and not cutscenes.IsCutscenePlaying() then
        session.mounted = true
        game.TeleportPlayer(player, rtti.GetEntityNamed("ZiplineMount"))
        print("demo zipline: onto the mount")
    end
    if player and session.time >= session.next then
        session.next = session.time + 0.25
        local x, y, z = game.GetAbsPosition(player)
        print(string.format("demo zipline: player at %.2f %.2f %.2f", x, y, z))
    end
end

DemoSession = session
