-- A demo session of a network match whose session ends it (demoSession = "Data/Config/DemoMatchEnds.lua"), for
-- the host (netMode 2) and the client (netMode 4): the network demo's match, whose end both ask for at tick 300;
-- it goes through the lock-step, and neither quits with it, so each goes back to the front end. The client
-- quits a second later, the host once the client has left its session.

DemoNetworkOptions = { endTick = 300, stayAfterEnd = true }
assert(loadfile("Data/Config/DemoNetwork.lua"))()
