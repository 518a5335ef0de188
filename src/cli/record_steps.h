// The salvagent-cli steps of the record button.
#pragma once

#include "cli/cli.h"

// The record button on the result page ("保存记录"), answering the save
// dialog with the argument (empty: cancelled). An existing file is never
// replaced: the window's dialog asks first, the step refuses it.
int stepSaveRecord(CliSession &session, const QStringList &arguments);
// The record button on the disk-list page ("打开记录"), answering the open
// dialog with the argument (empty: cancelled).
int stepOpenRecord(CliSession &session, const QStringList &arguments);
