-- A demo session (demoSession = "Data/Config/DemoCompanion.lua", with the input of
-- DemoCompanion.input) with a companion in the party: on the first tick with a player it adds a
-- "DemoCompanion", stands it 1.5 units behind the player (clear of the crate that drops beside the
-- start) and sets it following the player's trail; every ten ticks it prints where the player and
-- the companion stand; the walk past the goblin brings the battle, after which the player walks on
-- and turns aside; a second of main-world time after the second walk it sets the companion's
-- health to 60, writes the autosave and, half a second later, asks the application to quit. Should no battle come within a minute, it quits anyway.

local session = { time = 0, step = "start", since = 0, tick = 0, sinceTick = 0, lastPrint = -10 }

local function Enter(step)
    session.step = step
    session.since = session.time
    session.sinceTick = session.tick
    print("demo companion: " .. step .. " at tick " .. session.tick)
end

local function Place(entity)
    local x, y, z = game.GetAbsPosition(entity)
    return string.format("%.2f %.2f", x, z)
end

function session.Update(dt, tick)
    session.time = session.time + dt
    if tick > session.tick then
        session.tick = tick
    end
    local player = game.GetLocalPlayer()
    if session.step == "start" then
        if player ~= nil and tick > 0 then
            local companion = game.AddCompanion("DemoCompanion")
            if companion ~= nil then
                local x, y, z = game.GetAbsPosition(player)
                game.SetAbsPosition(companion, x, y, z - 1.5, true)
            end
            print("demo companion: added " .. tostring(companion ~= nil) .. ", party of "
                .. (1 + game.GetCompanionCount()) .. " (" .. table.concat(game.GetPartyNames(), ", ")
                .. "), following " .. tostring(debug.FollowPlayer()))
            Enter("playing")
        end
        return
    end
    local companion = game.GetCompanionEntity(0)
    if player ~= nil and companion ~= nil and not game.IsInBattle() and tick >= session.lastPrint + 10 then
        session.lastPrint = tick
        print("demo companion: tick " .. tick .. " player " .. Place(player) .. " companion " .. Place(companion))
    end
    local waited = session.time - session.since
    if session.step == "playing" then
        if game.IsInBattle() then
            Enter("battle")
        elseif waited > 60 then
            Enter("no battle")
            app.RequestExitGame()
        end
    elseif session.step == "battle" then
        if not game.IsInBattle() then
            Enter("battle over")
        end
    elseif session.step == "battle over" then
        -- The second walk ends 16.4 s into the main world's time (60 ticks a second).
        if tick >= 17.4 * 60 then
            game.SetHealth(1, 60)
            print("demo companion: companions " .. game.GetCompanionCount() .. ", health "
                .. game.GetCurrentHealth(1))
            app.WriteHRSave()
            Enter("saved")
        end
    elseif session.step == "saved" then
        if session.tick - session.sinceTick >= 30 then
            Enter("done")
            app.RequestExitGame()
        end
    end
end

DemoSession = session
