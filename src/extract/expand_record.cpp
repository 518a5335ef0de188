#include "extract/expand_record.h"

void expandRecord(EngineState &, QStandardItem *, uint64_t, uint64_t, int32_t, int32_t, int, int, QString &,
                  int32_t)
{
}
