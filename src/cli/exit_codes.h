// The one table from what a command came to to salvagent-cli's exit code.
#pragma once

#include "engine/command_result.h"
#include "scan/scan_driver.h"

// Exit codes.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// Stopped by an interrupt (SIGINT), as shells count it.
constexpr int kExitInterrupted = 130;

// Done, and the answers that leave nothing to do (cancelled at a dialog,
// nothing ticked to copy), exit 0; anything that did not do all it was
// asked exits 1. An interrupt is told apart by runCli (kExitInterrupted).
int exitCodeOf(CommandOutcome outcome);

// What a scan of a disk-list row came to.
CommandOutcome commandOutcomeOf(ScanOutcome outcome);
