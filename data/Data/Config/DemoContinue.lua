-- A demo session (demoSession = "Data/Config/DemoContinue.lua"): continues the saved game after
-- one second, plays two more and asks the application to quit.

assert(loadfile("Data/Config/DemoSteps.lua"))()

DemoSession = DemoSteps({
    { 1, function() app.RequestContinueGame() end },
    { 3, function() app.RequestExitGame() end },
})
