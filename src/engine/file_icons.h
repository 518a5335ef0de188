// Icons for file rows: the icon the user interface gives files of the
// same type (state.ui->fileIcon).
#pragma once

#include "engine/engine_state.h"

#include <QIcon>
#include <QString>

// The icon for a file named `name`, found by making an empty temporary file
// in the system temporary folder whose name is a fixed stem and the type
// suffix of `name` (safeName's TypeSuffix: the name from the disk never
// becomes a path), asking the user interface for its icon and removing the
// file again. When the file cannot be made: an empty icon and one critical
// message "failed to write temporary file<name>".
QIcon iconForFileName(EngineState &state, const QString &name);

// The icon for a file row named `name`: iconForFileName's icon, made once
// per type and then taken from state.fileIconCache. The type is the type
// suffix; names without one share the plain file's icon. The
// icon is cached once its temporary file was made, even an empty one (a
// user interface without a desktop); a type whose temporary file cannot
// be made is not cached, so every such row logs its failure.
QIcon fileRowIcon(EngineState &state, const QString &name);
