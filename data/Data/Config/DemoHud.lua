-- A demo session (demoSession = "Data/Config/DemoHud.lua", with QUILL_INPUT_SCRIPT =
-- "Data/Config/DemoHud.input") for the HUD, the tutorial cards and the pause state: once the opening
-- cutscene is skipped it shows a location title and, at tick 360, the card "Walk", reports whether the
-- world stands still, the HUD is off and the player's pause press was ignored while the card is up,
-- hides it, reports the world running again, shows a subtitle for two seconds, then a long one, and
-- waits for the player's second pause press to open the pause state; it quits once the presence has
-- had time to send the new location.

assert(loadfile("Data/Config/DemoSteps.lua"))()

local session = DemoStepper({ tick = -1 }, function(_, session)
    session.stepTick = session.tick
end, "start")
local Enter = session.Enter

local function Say(text)
    print("demo hud: " .. text)
end

function session.Update(dt, tick)
    session.time = session.time + dt
    session.tick = tick or session.tick
    local waited = session.Waited()
    if session.step == "start" and game.GetLocalPlayer() ~= nil and session.SkipIntro() then
        Enter("playing")
    elseif session.step == "playing" and waited > 2 and session.tick >= 360 then
        hud.ShowLocationTitle("*LOC_Town01")
        game.ShowTutorialCard("Walk")
        Say("card shown, HUD disabled " .. tostring(hud.GetAllElementsDisabled()))
        Enter("card")
    elseif session.step == "card" and waited > 1.5 then
        Say(session.tick == session.stepTick and "game paused under the card" or "game runs under the card")
        Say("pause screen up " .. tostring(app.IsPauseUIShowing()))
        game.HideTutorialCard()
        Say("card hidden, HUD disabled " .. tostring(hud.GetAllElementsDisabled()))
        Enter("hidden")
    elseif session.step == "hidden" and waited > 1.5 then
        Say(session.tick > session.stepTick and "game runs" or "game still paused")
        hud.ShowSubtitleLineCode("DEMO_TALK_HELLO", 2)
        Enter("subtitle")
    elseif session.step == "subtitle" and waited > 8 then -- past the presence's next update
        hud.ShowSubtitleLineCode("DEMO_TALK_REPLY", 60)
        Enter("pause")
    elseif session.step == "pause" and app.IsPauseUIShowing() then
        Say("pause screen up " .. tostring(app.IsPauseUIShowing()))
        Enter("paused")
    elseif session.step == "paused" and waited > 3 then -- frames enough at the paused tick, however slow
        Say(session.tick == session.stepTick and "game paused under the pause screen" or "game runs under the pause screen")
        Say("done")
        app.RequestExitGame()
        Enter("quitting")
    elseif session.step ~= "quitting" and session.time > 120 then
        Say("timed out")
        app.RequestExitGame()
        Enter("quitting")
    end
end

DemoSession = session
