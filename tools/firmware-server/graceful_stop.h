#pragma once

class GuardedServer;

// Call first in main, before any thread starts: SIGTERM and SIGINT are then held for serveUntilStopped.
void holdStopSignals();

// Serves on the bound `server` until SIGTERM or SIGINT, then accepts no more connections and returns once every
// connection accepted has been answered. True when the server ended that way, false when it failed on its own.
bool serveUntilStopped(GuardedServer &server);
