#include "deleted/path_repair.h"

#include "disk/size_text.h"
#include "engine/file_icons.h"
#include "engine/record_readers.h"
#include "engine/result_model.h"
#include "engine/result_tree.h"
#include "ntfs/mft_record.h"

#include <QHash>
#include <QStandardItem>

#include <vector>

namespace {

// The child of `row` whose name is `text`, in row order; null when none.
QStandardItem *childNamed(EngineState &state, QStandardItem *row, const QString &text)
{
    for (int i = 0; i < row->rowCount(); ++i) {
        pumpEventsSpaced(state);
        QStandardItem *child = row->child(i, ColName);
        if (child && child->text() == text)
            return child;
    }
    return nullptr;
}

// The rows of one former path under `top`: existing rows of the same name
// are reused, so files that came from one folder share its rows.
void rebuildPath(EngineState &state, QStandardItem *top, const QStringList &parts, uint32_t dataRecord)
{
    const RecordEntry *kept = state.recordTable.find(dataRecord);
    const RecordEntry data = kept ? *kept : RecordEntry();
    const bool file = data.flags == kFlagsDeletedFile || data.flags == kFlagsFile;
    QStandardItem *current = top;
    // The first part is the drive the file was deleted from.
    for (int k = 1; k < parts.size(); ++k) {
        if (QStandardItem *existing = childNamed(state, current, parts[k])) {
            current = existing;
            continue;
        }
        const bool last = k == parts.size() - 1;
        const uint64_t size = last && file ? data.size : 0;
        const QIcon icon = last && file ? fileRowIcon(state, parts[k]) : state.ui->folderIcon();
        QStandardItem *row =
            addChildRow(current, newNameCell(icon, parts[k]),
                        {{ColRecordNumber, QString::number(dataRecord)}, {ColRead, QStringLiteral("Y")}});
        if (size != 0)
            setRowText(row, ColSize, formatBytes(size));
        row->setCheckable(true);
        if (!last)
            row->setUserTristate(true);
        current = row;
    }
}

} // namespace

void repairPaths(EngineState &state, Volume &volume)
{
    state.ui->setStatus(QStringLiteral("正在修复文件路径和文件名"));
    const RecordEntry *root = state.recordTable.find(kRootRecord);
    QStandardItem *top = root ? root->row : nullptr;
    if (top) {
        // The information files by name, in list order: every data file is
        // held against each information file of its name.
        QHash<QString, std::vector<uint32_t>> infoByName;
        for (uint32_t s : state.recycleInfoRecords)
            infoByName[state.recordTable.find(s)->name].push_back(s);
        for (uint32_t r : state.recycleDataRecords) {
            if (state.stopping)
                break;
            const QString infoName = recycleInfoName(state.recordTable.find(r)->name);
            const auto found = infoByName.constFind(infoName);
            if (found == infoByName.constEnd())
                continue;
            for (uint32_t s : *found) {
                const QStringList parts = recycledFormerName(volume, s, infoName, true).split(QLatin1Char('\\'));
                if (parts.size() >= 2)
                    rebuildPath(state, top, parts, r);
            }
        }
    }
    state.ui->setStatus(QStringLiteral("修复文件路径和文件名结束"));
}
