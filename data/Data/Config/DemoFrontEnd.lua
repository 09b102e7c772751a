-- A demo session (demoSession = "Data/Config/DemoFrontEnd.lua", with
-- QUILL_INPUT_SCRIPT=Data/Config/DemoFrontEnd.input so that the keyboard is the active device):
-- it quits to the menu, opens the options, binds Use to the E key and saves the options, rolls the
-- credits and closes them, then starts a new game from the title and quits once its level plays.

assert(loadfile("Data/Config/DemoSteps.lua"))()

local function Remap()
    game.InitRemapping()
    print("front end: remapping " .. tostring(game.GetAssignedVGDeviceType()))
    game.RemapInput("kBI_Use", "kINPUT_KeyE")
    game.QuitRemapping(true)
    profile.SaveOptions()
    print("front end: kBI_Use remapped to kINPUT_KeyE and the options saved")
end

-- The steps count from the scripted press of E, which plays on the main world's clock (released at
-- 1.2 s, tick 72): a build that runs the first ticks slowly still has the keyboard active when the
-- session quits to the menu.
local kPressPlayedTick = 75
local steps = DemoSteps({
    { 1, function() app.DoQuitToMenu() end },
    { 3, function() frontend.ShowOptions(true) end },
    { 4, Remap },
    { 5, function() frontend.ShowCredits(true) end },
    { 6, function() frontend.ShowCredits(false) end },
    { 7, function()
        frontend.ShowOptions(false)
        print("front end: new game " .. tostring(frontend.AttemptStartNewGame(0)))
    end },
    { 13, function() app.RequestExitGame() end },
})

local pressPlayed = false
DemoSession = {}
function DemoSession.Update(dt, tick)
    if not pressPlayed then
        pressPlayed = tick >= kPressPlayedTick
        return
    end
    steps.Update(dt)
end
