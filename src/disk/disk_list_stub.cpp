#include "disk/disk_list.h"

QString formatBytes(uint64_t) { return {}; }
QString formatSectors(uint64_t) { return {}; }
void on_ReloadButton_released(EngineState &state)
{
    state.ui->setStatus(QStringLiteral("   刷新磁盘成功~!"));
}
