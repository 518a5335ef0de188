// Where the copy's folders and files are made: below the destination the
// copy opened (state.destination), never through a link, never over an
// existing file. What cannot be made is a failure of that item, kept in
// state.copyFailures, and the copy goes on with the next.
//
// Names of files and folders come from the disk and are outside input:
// every name written goes through outputName, so no record can make a
// path that leaves the destination folder.
#pragma once

#include "engine/engine_state.h"

#include <QString>
#include <cstdint>

class QFile;

// `name` as one path component under a destination folder (safeName's
// PathComponent; the volume root's own "." when volumeRoot is set).
QString outputName(const QString &name, bool volumeRoot = false);

// Creates the copy folder `path` (ending in a separator). An existing
// folder is no error; a link, a file in its place or any other failure is
// recorded and gives false: its contents are not copied.
bool makeCopyFolder(EngineState &state, const QString &path);

// Opens `path` for writing with create-new semantics: an existing file
// (or link) is never opened, truncated or followed. In copy mode the file
// is made below the copy's destination and a failure is recorded; the
// preview files are made in the private preview folder. False when it
// fails.
bool createNewFile(EngineState &state, QFile &file, const QString &path);

// A directory record in copy mode: destinationPath becomes destinationPath
// + name + "/" and that folder is made with makeCopyFolder. The root
// record's name "." makes the destination itself: copying a whole volume
// fills the destination folder. False when the folder cannot be made.
bool copyDirectoryFolder(EngineState &state, QString &destinationPath, const QString &name, int32_t recordNumber);
