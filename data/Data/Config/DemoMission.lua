-- A demo session (demoSession = "Data/Config/DemoMission.lua") for missions and checkpoints: once
-- the opening cutscene is skipped and the lantern errand that follows it runs, it notes where the player stands
-- (where the errand's first tick saved its checkpoint) and the errand's objective, moves the
-- player aside and fails the errand, whose end restores the checkpoint at the next rules update;
-- once the errand runs again it reports where the player stands and the objective the checkpoint
-- kept, completes the errand, reports the errand's code complete and quits.

assert(loadfile("Data/Config/DemoSteps.lua"))()

local session = DemoStepper({}, DemoPrintSteps("demo mission"))
local Enter = session.Enter

local function Lantern()
    local mission = game.GetMission("Demo/Lantern")
    if mission ~= nil and game.IsMissionStarted(mission) then
        return mission
    end
end

local function PlayerAt()
    local x, y, z = game.GetAbsPosition(game.GetLocalPlayer())
    return { x = x, y = y, z = z }
end

-- The mission's first objective: its alias, whether it is checked, and how many it has.
local function Objective(mission)
    local alias, checked = game.GetQuestForMission(mission, 1)
    return string.format("objective %s %s of %d", tostring(alias), tostring(checked),
        game.GetNumQuestsForMission(mission) or 0)
end

local function Describe(at)
    return string.format("(%.2f, %.2f, %.2f)", at.x, at.y, at.z)
end

function session.Update(dt)
    session.time = session.time + dt
    local waited = session.Waited()
    if session.step == "intro" and session.SkipIntro() then
        Enter("intro skipped, cancel triggers " .. tostring(game.AreCancelTriggersEnabled()))
    elseif session.step:find("^intro skipped") and Lantern() ~= nil and waited > 0.5 then
        session.lantern = Lantern()
        session.saved = PlayerAt()
        Enter("lantern running, player at " .. Describe(session.saved) .. ", post placed: " ..
            tostring(rtti.GetEntityNamed("LanternPost") ~= nil) .. ", " .. Objective(session.lantern))
        local player = game.GetLocalPlayer()
        game.SetAbsPosition(player, session.saved.x + 6, session.saved.y, session.saved.z + 4, true)
    elseif session.step:find("^lantern running") and waited > 0.5 then
        Enter("player moved to " .. Describe(PlayerAt()))
        game.FailMission(session.lantern)
        game.EndMission(session.lantern)
        Enter("lantern failed")
    elseif session.step == "lantern failed" and Lantern() ~= nil and Lantern() ~= session.lantern then
        local at = PlayerAt()
        local dx, dz = at.x - session.saved.x, at.z - session.saved.z
        session.lantern = Lantern()
        if dx * dx + dz * dz < 0.25 then
            Enter("restored, player back at the saved position, " .. Objective(session.lantern))
        else
            Enter("restored, player at " .. Describe(at) .. " away from " .. Describe(session.saved))
        end
    elseif session.step:find("^restored") and waited > 0.5 then
        game.CompleteMission(session.lantern)
        game.EndMission(session.lantern)
        Enter("lantern completed")
    elseif session.step == "lantern completed" and waited > 0.5 then
        Enter("LanternLit complete: " .. tostring(game.IsMissionComplete("LanternLit")) .. ", post placed: " ..
            tostring(rtti.GetEntityNamed("LanternPost") ~= nil))
    elseif session.step:find("^LanternLit complete") and waited > 1 then
        session.Quit("done")
    elseif session.step ~= "done" and session.time > 60 then
        session.Quit("timed out")
    end
end

DemoSession = session
