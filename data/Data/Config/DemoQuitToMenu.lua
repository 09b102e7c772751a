-- A demo session (demoSession = "Data/Config/DemoQuitToMenu.lua"): after two seconds of play it
-- quits to the menu with a save, and two seconds later asks the application to quit.

assert(loadfile("Data/Config/DemoSteps.lua"))()

DemoSession = DemoSteps({
    { 2, function() app.DoQuitToMenu() end },
    { 4, function() app.RequestExitGame() end },
})
