// The engine's busy mark: a command that must not run beside another
// tests state.idle, then holds a BusyScope for as long as it works. The
// engine is idle again when the scope ends, on every return path, and
// lets go of what it kept for the command (the cluster bitmap it read).
#pragma once

#include "engine/engine_state.h"

class BusyScope {
public:
    explicit BusyScope(EngineState &state) : state_(state) { state_.idle = 0; }
    ~BusyScope()
    {
        state_.idle = 1;
        state_.clusterBitmap.reset();
    }

    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    EngineState &state_;
};
