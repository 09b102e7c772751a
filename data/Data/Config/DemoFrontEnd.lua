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

DemoSession = DemoSteps({
    { 2, function() app.DoQuitToMenu() end },
    { 4, function() frontend.ShowOptions(true) end },
    { 5, Remap },
    { 6, function() frontend.ShowCredits(true) end },
    { 7, function() frontend.ShowCredits(false) end },
    { 8, function()
        frontend.ShowOptions(false)
        print("front end: new game " .. tostring(frontend.AttemptStartNewGame(0)))
    end },
    { 14, function() app.RequestExitGame() end },
})
