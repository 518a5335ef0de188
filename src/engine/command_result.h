// What a command came to. Each command returns its outcome (with what it
// did, where that matters); the window tells it with its boxes and status
// line, salvagent-cli maps it to its exit code in one table (cli/exit_codes).
#pragma once

#include <QString>

enum class CommandOutcome {
    NotRun,     // another command was running, or the row names nothing to do
    Cancelled,  // the person answered a dialog with "cancel"
    Done,       // did all it was asked
    Incomplete, // did part of it: files not written or not sound, rows missing
    Failed,     // could not do it: unreadable input, a drive that did not open
    Refused,    // refused before it started (a destination on the drive read)
    Stopped,    // stopped by the person; what was finished stays
};

// What the record button did, and why when it did not.
struct RecordResult {
    CommandOutcome outcome = CommandOutcome::NotRun;
    // The reason for Failed or Refused, as the box shows it.
    QString why;
    // Volume rows saved or rebuilt.
    int volumes = 0;
};
