// The engine's busy mark: a command that must not run beside another
// tests state.idle, then holds a BusyScope for as long as it works. The
// engine is idle again when the scope ends, on every return path, and
// lets go of what it kept for the command (the cluster bitmaps it read).
// A command starts with no stop asked for; one that was stopped ends with
// the status line saying so.
#pragma once

#include "engine/engine_state.h"

// The status line of a command that was stopped; a command may say more
// after it ("已取消：…").
inline const QString kStoppedStatus = QStringLiteral("已取消");

class BusyScope {
public:
    explicit BusyScope(EngineState &state) : state_(state)
    {
        state_.idle = 0;
        state_.stopping = false;
        state_.ui->clearStopRequest();
    }
    ~BusyScope()
    {
        state_.idle = 1;
        state_.volumes.dropClusterBitmaps();
        if (state_.stopping && !state_.ui->status().startsWith(kStoppedStatus))
            state_.ui->setStatus(kStoppedStatus);
    }

    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    EngineState &state_;
};
