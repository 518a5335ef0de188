#include "cli/exit_codes.h"

int exitCodeOf(CommandOutcome outcome)
{
    switch (outcome) {
    case CommandOutcome::NotRun:
    case CommandOutcome::Cancelled:
    case CommandOutcome::Done:
        return kExitOk;
    case CommandOutcome::Incomplete:
    case CommandOutcome::Failed:
    case CommandOutcome::Refused:
    case CommandOutcome::Stopped:
        return kExitFailure;
    }
    return kExitFailure;
}

CommandOutcome commandOutcomeOf(ScanOutcome outcome)
{
    switch (outcome) {
    case ScanOutcome::NotRun:
        return CommandOutcome::NotRun;
    case ScanOutcome::Scanned:
        return CommandOutcome::Done;
    case ScanOutcome::Stopped:
        return CommandOutcome::Stopped;
    case ScanOutcome::DriveNotOpened:
    case ScanOutcome::NoVolume:
    case ScanOutcome::NoMft:
    case ScanOutcome::NothingOnDisk:
        return CommandOutcome::Failed;
    }
    return CommandOutcome::Failed;
}
