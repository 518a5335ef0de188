#include "preview/preview_click.h"

#include "copy/carved_file.h"
#include "copy/record_copy.h"
#include "engine/busy_scope.h"
#include "engine/result_tree.h"

#include <QFile>
#include <QStandardItem>

namespace {

// Rows whose name is this short are not previewed.
constexpr int kMinPreviewNameLength = 2;

} // namespace

void on_treeView_clicked(EngineState &state, const QModelIndex &index)
{
    if (state.idle == 0)
        return;
    const BusyScope busy(state);

    QStandardItemModel *model = state.resultModel.get();
    const QModelIndex top = partitionRowIndex(index);
    const QStandardItem *clicked = index.isValid() ? model->itemFromIndex(index.sibling(index.row(), 0)) : nullptr;
    const QStandardItem *volume = top.isValid() ? model->itemFromIndex(top) : nullptr;
    if (clicked && volume) {
        PreviewState &preview = state.preview;
        preview.name = clicked->text();
        preview.note.clear();
        // Folders and volumes are opened, not previewed.
        const bool fileRow = !clicked->isUserTristate() && clicked != volume;
        if (preview.name.size() >= kMinPreviewNameLength) {
            // The whole name when it has no dot (section -1 of a name
            // without a separator is the name itself).
            preview.suffix = preview.name.section(QLatin1Char('.'), -1).toLower();
            const bool previewed = previewKind(preview.suffix) != PreviewKind::None;
            if (topRowKind(volume) == TopRowKind::Carved && carvedRange(clicked) && previewed) {
                // A found file: its bytes, when small enough to preview.
                const QString path = previewFileFor(preview.suffix);
                if (carvedRange(clicked)->byteLength > kMaxPreviewBytes) {
                    preview.note = previewTooLargeNote(preview.name);
                    state.ui->setStatus(preview.note);
                    state.ui->showPreview();
                } else if (!path.isEmpty()) {
                    QFile::remove(path);
                    writeCarvedFile(state, nullptr, clicked, path);
                    state.ui->showPreview();
                }
            } else if (isVolumeRow(volume) && previewed) {
                if (const std::shared_ptr<Volume> kept = rowVolume(state, volume))
                    previewRecord(state, *kept, RecordNumber(rowNumber(clicked, ColRecordNumber)));
                state.ui->showPreview();
            } else if (fileRow && !previewed) {
                // Said in the window, so that it does not go on showing
                // the file before.
                preview.note = previewUnsupportedNote(preview.name);
                state.ui->showPreview();
            }
        }
        // The status line said that the file clicked before was too large
        // to preview; it must not go on saying so beside another file.
        if (preview.note.isEmpty() && state.ui->status().startsWith(previewTooLargeNote(QString())))
            state.ui->setStatus(QString());
    }
}
