/*
 * A changed tick travels two ways: down through the whole subtree when the item is tristate, and
 * up through the ancestors, each recomputed from its direct children. The upward pass goes level
 * by level, because a parent's new state is input for the row above it. The busy scope is held
 * throughout, so the check states set here do not start another round.
 */
#include "selection/ticks.h"

#include "engine/busy_scope.h"
#include "engine/result_tree.h"

#include <QPersistentModelIndex>
#include <QStandardItem>
#include <QStandardItemModel>

int checkValue(const QStandardItem *item)
{
    return item->data(Qt::CheckStateRole).toInt();
}

QStandardItem *topLevelItem(QStandardItem *item)
{
    while (item && item->parent())
        item = item->parent();
    return item;
}

namespace {

// Combined state of the children in column 0 of `parent`.
int siblingGroupState(const QStandardItem *parent)
{
    bool anyChecked = false;
    bool anyUnchecked = false;
    for (int row = 0; row < parent->rowCount(); ++row) {
        const QStandardItem *sibling = parent->child(row, 0);
        const int value = sibling ? checkValue(sibling) : Qt::Unchecked;
        // One partial child settles the result, so the remaining rows are not read.
        if (value == Qt::PartiallyChecked)
            return Qt::PartiallyChecked;
        if (value == Qt::Checked)
            anyChecked = true;
        else
            anyUnchecked = true;
    }
    if (anyChecked && anyUnchecked)
        return Qt::PartiallyChecked;
    return anyChecked ? Qt::Checked : Qt::Unchecked;
}

} // namespace

bool isTristateItem(const QStandardItem *item)
{
    return item->isAutoTristate() || item->isUserTristate();
}

void setSubtreeChecked(QStandardItem *item, bool checked)
{
    for (int row = 0; row < item->rowCount(); ++row) {
        if (QStandardItem *child = item->child(row, 0))
            setSubtreeChecked(child, checked);
    }
    // A row without a check box is left alone, but its children have been set already.
    if (item->isCheckable())
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void propagateCheckUpward(QStandardItem *item)
{
    QStandardItem *current = item;
    while (QStandardItem *parent = current->parent()) {
        const int state = siblingGroupState(parent);
        if (parent->isCheckable()) {
            // With children at 2 and 0 the state is 1: a parent that is not tristate keeps its old
            // state, and the climb goes on from there.
            if (state != Qt::PartiallyChecked || isTristateItem(parent))
                parent->setCheckState(Qt::CheckState(state));
        }
        current = parent;
    }
}

void onResultItemChanged(EngineState &state, QStandardItem *item)
{
    if (state.idle == 0)
        return;
    const BusyScope busy(state);
    // The event pump may run a command that clears the tree (opening a scan
    // record does not test `idle`); find the item again afterwards.
    item = pumpEventsAndRefind(state, item, QPersistentModelIndex(item->index()));
    if (!item || !item->isCheckable())
        return;
    // Any earlier size total no longer describes the ticks.
    state.selectionTotal = 0;
    state.ui->setStatus(QString());

    const int value = checkValue(item);
    if (isTristateItem(item)) {
        // A partial value is left as it stands: it gives no single state to hand down.
        if (value == Qt::Unchecked || value == Qt::Checked) {
            setSubtreeChecked(item, value == Qt::Checked);
            propagateCheckUpward(item);
        }
    } else {
        propagateCheckUpward(item);
    }
}
