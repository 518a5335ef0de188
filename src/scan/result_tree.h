// The ten-column result tree: volumes at the top, folders and files below.
#pragma once

#include "engine/engine_state.h"

// Clears the tree and sets its ten headers again.
void resetResultTree(EngineState &state);
