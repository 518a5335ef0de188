// A headless user interface that gives the desktop's icons as the window
// does, for tests of the rows' icons (needs testApp()).
#pragma once

#include "engine/headless_ui.h"

#include <QFileIconProvider>
#include <QFileInfo>

class DesktopIconsUi : public HeadlessUi {
public:
    explicit DesktopIconsUi(FILE *messageStream = stderr) : HeadlessUi(messageStream) {}

    QIcon driveIcon() const override { return provider.icon(QFileIconProvider::Drive); }
    QIcon folderIcon() const override { return provider.icon(QFileIconProvider::Folder); }
    QIcon fileIcon(const QString &path) const override { return provider.icon(QFileInfo(path)); }

    QFileIconProvider provider;
};
