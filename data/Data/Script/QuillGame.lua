-- The game manager's entries that the title screens call through the "frontend" library.

gQuill = gQuill or {}

-- A new game starts the demo level from its beginning.
function gQuill:OnNewGameStarted()
    print("gQuill: new game on Worlds/Demo/Demo.LevelData")
    app.LoadNewLevel("Worlds/Demo/Demo.LevelData")
end
