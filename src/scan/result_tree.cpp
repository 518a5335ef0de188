#include "scan/result_tree.h"

void resetResultTree(EngineState &state)
{
    state.resultModel->clear();
    state.ui->resultTreeReset();
}
