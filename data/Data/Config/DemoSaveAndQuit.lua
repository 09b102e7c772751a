-- A demo session (demoSession = "Data/Config/DemoSaveAndQuit.lua"): once the game has run for
-- two seconds it writes the autosave, and a second later asks the application to quit.

assert(loadfile("Data/Config/DemoSteps.lua"))()

DemoSession = DemoSteps({
    { 2, function() app.WriteHRSave() end },
    { 3, function() app.RequestExitGame() end },
})
