// The engine's busy mark: a command that must not run beside another
// tests state.idle, then holds a BusyScope for as long as it works. The
// engine is idle again when the scope ends, on every return path.
#pragma once

#include "engine/engine_state.h"

class BusyScope {
public:
    explicit BusyScope(EngineState &state) : idle_(state.idle) { idle_ = 0; }
    ~BusyScope() { idle_ = 1; }

    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    int &idle_;
};
