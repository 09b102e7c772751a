-- Default key bindings of the demo: logical input names to key names.

DefaultBindings = {
    UI_A = "Key_Return",
    UI_B = "Key_Escape",
    Pause = "Key_P",
    MoveUp = "Key_W",
    MoveDown = "Key_S",
    MoveLeft = "Key_A",
    MoveRight = "Key_D",
}
