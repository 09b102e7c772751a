-- A demo session (demoSession = "Data/Config/DemoScripts.lua") for the game library: it skips the
-- opening cutscene, snaps the lantern "LanternB" to the ground, attaches it to the player and
-- detaches it, lists the entities around the player, pushes the crate, creates and destroys a
-- domain, writes a save, moves the player, loads the save back and deletes it, switches the level
-- to the world state "Ruined", prints each result and quits.

assert(loadfile("Data/Config/DemoSteps.lua"))()

local session = DemoStepper({ tick = 0 }, function(_, session)
    session.stepTick = session.tick
end, "start")
local Enter = session.Enter

local function Say(text)
    print("demo scripts: " .. text)
end

-- The functions of the game library's engine part, the domain library and the debug library's
-- domain functions: each must be registered.
local expected = {
    game = { "Rand", "FRand", "GetLocalPlayerIndex", "GetPlayer", "GetLocalPlayer", "GetNumPlayers", "CyclePlayer",
        "SetAttachParent", "GetAttachParent", "SetAbsPosition", "GetAbsPosition", "SetRelPosition", "GetRelPosition",
        "SetAbsOrientation", "GetAbsOrientation", "SetRelOrientation", "GetRelOrientation", "SnapToEntity",
        "GetDistBetween", "GetDistBetween2D", "GetDistanceSquared", "IsEntityCloseToEntity", "GetPosRelToEnt",
        "GetPosRelForwardVec", "FaceEntity", "GetJointTransform", "SetAngularVelocity", "ApplyLinearImpulse",
        "ApplyPointImpulse", "ApplyAngularImpulse", "ApplyRadialImpulse", "GetEntitiesInRadius", "ApplyPrototype",
        "DestroyCompiledPrototypes", "GetEntityOfType", "PlayAnim", "ClearBlendStack", "RemoveCameraSettingOverride",
        "DoGlobalCameraShake", "SetCamRotationSensitivity", "SetCamMoveSensitivity", "GetGameTime", "SetMaxTicks",
        "GetMaxTicks", "LockSimBubble", "GetMissionCenter", "GetGameState", "SetGameState", "LoadSaveGame",
        "WriteSaveGame", "DeleteSaveGame", "LoadAutoSave", "ClearSaveGames", "SelectSaveDevice", "CreateEffect",
        "SetVibrationLevel", "SetHidden", "IsEntityInsideTV", "GetKnownDomain", "GetDomain" },
    domain = { "Find", "GetDomainFromEntity", "GetKnownDomain", "GetName", "GetParent", "GetChild", "Create",
        "CreateSubDomain", "Destroy", "DestroyByName", "CleanupDeletedDomains" },
    debug = { "GetDomainName", "FindDomain", "DeleteDomain", "GetKnownDomain" },
}

local function Unowned()
    local missing = {}
    for library, names in pairs(expected) do
        for _, name in ipairs(names) do
            if type(_G[library][name]) ~= "function" then
                missing[#missing + 1] = library .. "." .. name
            end
        end
    end
    table.sort(missing)
    return #missing == 0 and "none" or table.concat(missing, " ")
end

local function Position(entity)
    local x, y, z = game.GetAbsPosition(entity)
    return { x = x, y = y, z = z }
end

function session.Update(dt, tick)
    session.time = session.time + dt
    session.tick = tick or session.tick
    local waited = session.Waited()
    local player = game.GetLocalPlayer()
    if session.step == "start" and player ~= nil and session.SkipIntro() then
        Say("unregistered functions: " .. Unowned())
        Enter("skipped")
    elseif session.step == "skipped" and waited > 1 then
        local lantern = rtti.GetEntityNamed("LanternB")
        game.SetAbsPosition(lantern, 6, 20, -8, true)
        Say(string.format("lantern snapped to y %.3f over the ground at 0", select(2, game.GetAbsPosition(lantern))))
        Say("attached " .. tostring(game.SetAttachParent(lantern, player))
            .. ", parent is the player " .. tostring(game.GetAttachParent(lantern) == player)
            .. string.format(", %.2f from it", game.GetDistBetween(lantern, player)))
        Say("detached " .. tostring(game.SetAttachParent(lantern, nil))
            .. ", parent " .. tostring(game.GetAttachParent(lantern)))

        local at = Position(player)
        local names = {}
        for _, entity in ipairs(game.GetEntitiesInRadius(at.x, at.y, at.z, 4)) do
            names[#names + 1] = rtti.GetName(entity)
        end
        table.sort(names)
        Say("around the player: " .. table.concat(names, ", "))

        session.crate = Position(rtti.GetEntityNamed("Crate"))
        game.ApplyLinearImpulse(rtti.GetEntityNamed("Crate"), 0, 120, 0, false) -- 20 kg: 6 m/s up
        Enter("pushed")
    elseif session.step == "pushed" and waited > 0.25 then
        local crate = Position(rtti.GetEntityNamed("Crate"))
        Say(string.format("crate pushed %.2f", math.abs(crate.y - session.crate.y) + math.abs(crate.x - session.crate.x)))

        session.domain = domain.Create("DemoScriptsDomain")
        domain.Destroy(session.domain)
        Say("domain destroyed, found " .. tostring((debug.FindDomain("DemoScriptsDomain")))
            .. ", still named " .. tostring(domain.GetName(session.domain)))
        Enter("destroyed")
    elseif session.step == "destroyed" and session.tick > session.stepTick then
        Say("after the next tick the domain is gone " .. tostring(domain.GetName(session.domain) == nil))
        app.WriteHRSave() -- the checkpoint the save holds: the player where it stands
        session.saved = Position(player)
        game.WriteSaveGame("demo.sav")
        Enter("written")
    elseif session.step == "written" and waited > 1 then
        game.SetAbsPosition(player, session.saved.x + 6, session.saved.y, session.saved.z)
        Enter("moved")
    elseif session.step == "moved" and waited > 0.5 then
        local at = Position(game.GetLocalPlayer())
        Say(string.format("player moved %.1f from the save", math.abs(at.x - session.saved.x)))
        game.LoadSaveGame("demo.sav")
        Enter("loaded")
    elseif session.step == "loaded" and waited > 0.5 then
        local at = Position(game.GetLocalPlayer())
        local off = math.abs(at.x - session.saved.x) + math.abs(at.z - session.saved.z)
        Say("save restored " .. tostring(off < 0.5))
        game.DeleteSaveGame("demo.sav")
        Say("save deleted")
        local before = game.GetGameState()
        game.SetGameState("Ruined")
        Say("game state " .. tostring(before) .. " then " .. game.GetGameState())
        session.Quit("done")
    elseif session.step ~= "done" and session.time > 60 then
        Enter("done")
        Say("timed out in " .. session.step)
        app.RequestExitGame()
    end
end

DemoSession = session
