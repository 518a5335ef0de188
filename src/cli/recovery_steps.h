// The salvagent-cli steps of ticking, sizing, copying and previewing.
#pragma once

#include "cli/cli.h"

// A tick (tick) or untick (untick) of a result-tree row, as a click on its
// check box: the tick handler propagates it.
int stepTick(CliSession &session, const QStringList &arguments);
int stepUntick(CliSession &session, const QStringList &arguments);
// The size command; prints the status line it leaves.
int stepSize(CliSession &session, const QStringList &arguments);
// The copy command, answering its folder dialog with the argument.
int stepCopy(CliSession &session, const QStringList &arguments);
// A click on a row; prints the preview file written, if any.
int stepPreview(CliSession &session, const QStringList &arguments);
// The action "查找已删除的文件" on a volume row of the result tree.
int stepDeleted(CliSession &session, const QStringList &arguments);
