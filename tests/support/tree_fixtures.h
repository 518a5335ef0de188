// Small pieces for tests of the result tree and the window: a drive table
// without drives, and bare folder and file rows.
#pragma once

#include "platform/drives.h"

#include <QStandardItem>
#include <memory>

class NoDrives : public DriveTable {
public:
    std::unique_ptr<BlockSource> open(int) override { return nullptr; }
    QString path(int) const override { return {}; }
};

// A checkable folder row that takes its state from its children.
inline QStandardItem *folderItem(const QString &name)
{
    auto *item = new QStandardItem(name);
    item->setCheckable(true);
    item->setAutoTristate(true);
    return item;
}

// A checkable file row.
inline QStandardItem *fileItem(const QString &name)
{
    auto *item = new QStandardItem(name);
    item->setCheckable(true);
    return item;
}
