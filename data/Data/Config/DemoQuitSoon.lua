-- A demo session (demoSession = "Data/Config/DemoQuitSoon.lua") that plays for two seconds and
-- quits through the game's own exit, so the program shuts down in order.

assert(loadfile("Data/Config/DemoSteps.lua"))()

DemoSession = DemoSteps({
    { 2, function()
        print("demo quit soon: exit")
        app.RequestExitGame()
    end },
})
