-- A demo session (demoSession = "Data/Config/DemoSaveAndQuit.lua"): once the game has run for
-- two seconds it writes the autosave and, in the same frame, asks the application to quit; the
-- save is on disk before the game ends.

assert(loadfile("Data/Config/DemoSteps.lua"))()

DemoSession = DemoSteps({
    { 2, function()
        app.WriteHRSave()
        app.RequestExitGame()
    end },
})
