// Icons for file rows: the icon the desktop gives files of the same type.
#pragma once

#include "engine/engine_state.h"

#include <QIcon>
#include <QString>

// The icon for a file named `name`, found by making an empty temporary file
// whose name ends with `name` in the system temporary folder, asking the
// icon provider for it and removing the file again. A name the platform
// cannot use in a file name gives an empty icon and one critical message
// "failed to write temporary file<name>".
QIcon iconForFileName(EngineState &state, const QString &name);

// The icon for a file row named `name`: iconForFileName's icon, made once
// per type and then taken from state.fileIconCache. The type is decided by
// the suffix after the last "."; a name without one is its own type. A
// name for which no icon can be made is not cached, so every such row
// logs its failure as before.
QIcon fileRowIcon(EngineState &state, const QString &name);
