#pragma once

// Registers the line table with the application frame's start-up and shut-down.
void RegisterTextLayer();
