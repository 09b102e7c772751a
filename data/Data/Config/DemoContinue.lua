-- A demo session (demoSession = "Data/Config/DemoContinue.lua"): prints what the front end shows
-- of the first save slot, continues the saved game after one second, plays two more and asks the
-- application to quit.

assert(loadfile("Data/Config/DemoSteps.lua"))()

DemoSession = DemoSteps({
    { 0.5, function() frontend.BeginLoadSaveDetails() end },
    { 1, function()
        print("demo slot 0: " .. table.concat({ frontend.GetSaveSlotDetails(0) }, ","))
        app.RequestContinueGame()
    end },
    { 3, function() app.RequestExitGame() end },
})
