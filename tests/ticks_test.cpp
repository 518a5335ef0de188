#include "app/main_window.h"
#include "engine/headless_ui.h"
#include "engine/result_tree.h"
#include "platform/drives.h"
#include "platform/mounts.h"
#include "selection/ticks.h"
#include "support/test_support.h"
#include "support/tree_fixtures.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// The window's own model and handler, with this tree:
//   V (volume)
//     D (folder): f1, f2
//     D2 (folder): f3
//     C (not checkable): f4
//   W (volume): D3 (folder)
class TickTest : public ::testing::Test {
public:
    void SetUp() override
    {
        testApp();
        window = std::make_unique<MainWindow>(&drives, &mounts);
        EngineState &state = window->engineState();
        QStandardItemModel *model = state.resultModel.get();
        state.idle = 0; // building the tree is not a tick
        V = addVolumeRow(model, folderItem(QStringLiteral("V")), {{ColFileSystem, QStringLiteral("NTFS")}});
        D = addChildRow(V, folderItem(QStringLiteral("D")), {{ColRead, QStringLiteral("Y")}});
        f1 = addChildRow(D, fileItem(QStringLiteral("f1")), {{ColSize, QStringLiteral("1B")}});
        f2 = addChildRow(D, fileItem(QStringLiteral("f2")), {{ColSize, QStringLiteral("2B")}});
        D2 = addChildRow(V, folderItem(QStringLiteral("D2")), {{ColRead, QStringLiteral("N")}});
        f3 = addChildRow(D2, fileItem(QStringLiteral("f3")), {});
        C = addChildRow(V, new QStandardItem(QStringLiteral("C")), {});
        f4 = addChildRow(C, fileItem(QStringLiteral("f4")), {});
        W = addVolumeRow(model, folderItem(QStringLiteral("W")), {{ColFileSystem, QStringLiteral("NTFS")}});
        D3 = addChildRow(W, folderItem(QStringLiteral("D3")), {});
        state.idle = 1;
    }

    // Check states as "V=1 D=2 ...": 0 unchecked, 1 partial, 2 checked,
    // "-" for an item without a check state.
    QString states() const
    {
        QStringList parts;
        for (const QStandardItem *item : {V, D, f1, f2, D2, f3, C, f4, W, D3}) {
            const QVariant value = item->data(Qt::CheckStateRole);
            parts << item->text() + QLatin1Char('=')
                    + (value.isValid() ? QString::number(value.toInt()) : QStringLiteral("-"));
        }
        return parts.join(QLatin1Char(' '));
    }

    NoDrives drives;
    SystemMountServices mounts;
    std::unique_ptr<MainWindow> window;
    QStandardItem *V, *D, *f1, *f2, *D2, *f3, *C, *f4, *W, *D3;
};

} // namespace

// Each case ticks or clears items in order, as the user would, and checks
// every item's state afterwards.
TEST_F(TickTest, TicksSpreadToChildrenAndParentsAsClicked)
{
    struct Step {
        QStandardItem *TickTest::*item;
        Qt::CheckState state;
    };
    struct Case {
        const char *fault; // what a wrong propagation would show
        std::vector<Step> steps;
        const char *expected;
    };
    const Case cases[] = {
        {"a ticked folder leaves its files unticked or its volume unaware",
         {{&TickTest::D, Qt::Checked}},
         "V=1 D=2 f1=2 f2=2 D2=0 f3=0 C=- f4=0 W=0 D3=0"},
        {"the uncheckable C counts as unticked, so two ticked folders leave the volume partial",
         {{&TickTest::D, Qt::Checked}, {&TickTest::D2, Qt::Checked}},
         "V=1 D=2 f1=2 f2=2 D2=2 f3=2 C=- f4=0 W=0 D3=0"},
        {"a ticked volume misses a grandchild, or ticks the other volume",
         {{&TickTest::V, Qt::Checked}},
         "V=2 D=2 f1=2 f2=2 D2=2 f3=2 C=- f4=2 W=0 D3=0"},
        {"a file tick changes its siblings, or does not reach the volume",
         {{&TickTest::f1, Qt::Checked}},
         "V=1 D=1 f1=2 f2=0 D2=0 f3=0 C=- f4=0 W=0 D3=0"},
        {"both files ticked one by one leave the folder partial",
         {{&TickTest::f1, Qt::Checked}, {&TickTest::f2, Qt::Checked}},
         "V=1 D=2 f1=2 f2=2 D2=0 f3=0 C=- f4=0 W=0 D3=0"},
        {"clearing one file of a ticked volume leaves the ancestors ticked",
         {{&TickTest::V, Qt::Checked}, {&TickTest::f2, Qt::Unchecked}},
         "V=1 D=1 f1=2 f2=0 D2=2 f3=2 C=- f4=2 W=0 D3=0"},
        {"clearing a ticked volume leaves something ticked",
         {{&TickTest::V, Qt::Checked}, {&TickTest::V, Qt::Unchecked}},
         "V=0 D=0 f1=0 f2=0 D2=0 f3=0 C=- f4=0 W=0 D3=0"},
        {"a file under an uncheckable row gives that row a state",
         {{&TickTest::f4, Qt::Checked}},
         "V=0 D=0 f1=0 f2=0 D2=0 f3=0 C=- f4=2 W=0 D3=0"},
        {"a partial state set on a folder spreads down or up",
         {{&TickTest::D, Qt::PartiallyChecked}},
         "V=0 D=1 f1=0 f2=0 D2=0 f3=0 C=- f4=0 W=0 D3=0"},
        {"an empty folder ticks its volume partially or not at all",
         {{&TickTest::D3, Qt::Checked}},
         "V=0 D=0 f1=0 f2=0 D2=0 f3=0 C=- f4=0 W=2 D3=2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        SetUp();
        for (const Step &step : c.steps)
            (this->*step.item)->setCheckState(step.state);
        EXPECT_EQ(states(), QString::fromLatin1(c.expected));
        EXPECT_EQ(window->engineState().idle, 1);
    }
}

// Rows ticked by a running command (a folder listed while ticked) must not
// spread: the command fills in its own states.
TEST_F(TickTest, ChangesWhileBusyTouchOnlyTheItem)
{
    EngineState &state = window->engineState();
    state.idle = 0;
    D->setCheckState(Qt::Checked);
    f3->setCheckState(Qt::Checked);
    EXPECT_EQ(states(), QStringLiteral("V=0 D=2 f1=0 f2=0 D2=0 f3=2 C=- f4=0 W=0 D3=0"));
    EXPECT_EQ(state.idle, 0);
}

// A tick makes any earlier size total stale; a change of another column
// (a row being filled in) must not clear the status line.
TEST_F(TickTest, TickClearsSizeTotalOtherChangesDoNot)
{
    EngineState &state = window->engineState();
    auto *label = window->findChild<QLabel *>(QStringLiteral("statusLabel"));
    ASSERT_TRUE(label);

    state.selectionTotal = 4096;
    state.ui->setStatus(QStringLiteral("计算完毕"));
    setRowText(f1, ColSize, QStringLiteral("9B"));
    f1->setText(QStringLiteral("f1"));
    C->setText(QStringLiteral("C"));
    EXPECT_EQ(state.selectionTotal, 4096u);
    EXPECT_EQ(label->text(), QStringLiteral("计算完毕"));
    EXPECT_EQ(state.idle, 1);

    f2->setCheckState(Qt::Checked);
    EXPECT_EQ(state.selectionTotal, 0u);
    EXPECT_TRUE(label->text().isEmpty());
}

// The user's own input: the space key on a row of the tree view toggles
// its box through the view's delegate and the window propagates it.
TEST_F(TickTest, SpaceKeyInTheTreeView)
{
    auto *tree = window->findChild<QTreeView *>(QStringLiteral("treeView"));
    ASSERT_TRUE(tree);
    tree->setCurrentIndex(D->index());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(tree, &press);
    EXPECT_EQ(states(), QStringLiteral("V=1 D=2 f1=2 f2=2 D2=0 f3=0 C=- f4=0 W=0 D3=0"));

    tree->setCurrentIndex(f1->index());
    QKeyEvent again(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(tree, &again);
    EXPECT_EQ(states(), QStringLiteral("V=1 D=1 f1=0 f2=2 D2=0 f3=0 C=- f4=0 W=0 D3=0"));
}

namespace {

// The window's tree as a scan and a listing make it, shown on the result
// page: a volume row and folder rows that are user-tristate (the view's
// delegate steps their boxes unticked -> partial -> ticked), file rows.
//   V (volume): D (folder: f1, f2, E (folder: f3)), f4
class ClickTest : public ::testing::Test {
public:
    void SetUp() override
    {
        testApp();
        window = std::make_unique<MainWindow>(&drives, &mounts);
        EngineState &state = window->engineState();
        state.idle = 0; // building the tree is not a tick
        auto *volume = new QStandardItem(QStringLiteral("V"));
        volume->setCheckable(true);
        volume->setUserTristate(true);
        V = addVolumeRow(state.resultModel.get(), volume, {{ColFileSystem, QStringLiteral("NTFS")}});
        D = addFolderRow(state, V, QStringLiteral("D"), {{ColRead, QStringLiteral("Y")}});
        f1 = addFileRow(state, D, QStringLiteral("f1"), {{ColSize, QStringLiteral("1B")}});
        f2 = addFileRow(state, D, QStringLiteral("f2"), {{ColSize, QStringLiteral("2B")}});
        E = addFolderRow(state, D, QStringLiteral("E"), {{ColRead, QStringLiteral("Y")}});
        f3 = addFileRow(state, E, QStringLiteral("f3"), {});
        f4 = addFileRow(state, V, QStringLiteral("f4"), {});
        state.idle = 1;
        window->resize(780, 580);
        window->show();
        window->findChild<QTabWidget *>(QStringLiteral("tabWidget"))->setCurrentIndex(1);
        tree = window->findChild<QTreeView *>(QStringLiteral("treeView"));
        tree->expandAll();
    }

    QString states() const
    {
        QStringList parts;
        for (const QStandardItem *item : {V, D, f1, f2, E, f3, f4})
            parts << item->text() + QLatin1Char('=') + QString::number(item->data(Qt::CheckStateRole).toInt());
        return parts.join(QLatin1Char(' '));
    }

    // A left click in the middle of the row's check box, as the style
    // places it; the view hands it to its delegate.
    void clickBox(QStandardItem *item)
    {
        QStyleOptionViewItem option;
        option.initFrom(tree);
        option.rect = tree->visualRect(item->index());
        option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay
            | QStyleOptionViewItem::HasDecoration;
        const QRect box = tree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, tree);
        ASSERT_FALSE(box.isEmpty());
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
    }

    void pressSpace(QStandardItem *item)
    {
        tree->setCurrentIndex(item->index());
        QTest::keyClick(tree, Qt::Key_Space);
    }

    // What the command-line steps do for a click: `untick` on a ticked
    // row, `tick` on any other (src/cli/recovery_steps.cpp).
    void tickStep(QStandardItem *item)
    {
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }

    NoDrives drives;
    SystemMountServices mounts;
    std::unique_ptr<MainWindow> window;
    QTreeView *tree = nullptr;
    QStandardItem *V, *D, *f1, *f2, *E, *f3, *f4;
};

} // namespace

// One click on a box goes between unticked and ticked: a folder or volume
// never stops at partial (the toolkit's step for a user-tristate box), a
// partial one (some children ticked) is ticked whole, a ticked one
// cleared whole. The mouse, the space key and the command-line steps
// give the same states.
TEST_F(ClickTest, OneClickTicksOrClearsAWholeFolder)
{
    struct Case {
        const char *fault; // what a wrong click would show
        std::vector<QStandardItem * ClickTest::*> clicks;
        const char *expected;
    };
    const Case cases[] = {
        {"an unticked folder stops at partial with nothing below ticked",
         {&ClickTest::D},
         "V=1 D=2 f1=2 f2=2 E=2 f3=2 f4=0"},
        {"a folder partial through one file is not ticked whole",
         {&ClickTest::f1, &ClickTest::D},
         "V=1 D=2 f1=2 f2=2 E=2 f3=2 f4=0"},
        {"a folder partial through a grandchild is not ticked whole",
         {&ClickTest::f3, &ClickTest::D},
         "V=1 D=2 f1=2 f2=2 E=2 f3=2 f4=0"},
        {"a ticked folder is not cleared whole", {&ClickTest::D, &ClickTest::D}, "V=0 D=0 f1=0 f2=0 E=0 f3=0 f4=0"},
        {"an unticked volume stops at partial", {&ClickTest::V}, "V=2 D=2 f1=2 f2=2 E=2 f3=2 f4=2"},
        {"a partial volume is not ticked whole", {&ClickTest::f4, &ClickTest::V}, "V=2 D=2 f1=2 f2=2 E=2 f3=2 f4=2"},
        {"a ticked volume is not cleared whole", {&ClickTest::V, &ClickTest::V}, "V=0 D=0 f1=0 f2=0 E=0 f3=0 f4=0"},
        {"a file click changes its siblings or leaves the folders unaware",
         {&ClickTest::f1},
         "V=1 D=1 f1=2 f2=0 E=0 f3=0 f4=0"},
        {"clearing a file of a ticked folder leaves the folder ticked",
         {&ClickTest::D, &ClickTest::f3},
         "V=1 D=1 f1=2 f2=2 E=0 f3=0 f4=0"},
    };
    using Input = void (ClickTest::*)(QStandardItem *);
    const std::pair<const char *, Input> inputs[] = {
        {"mouse", &ClickTest::clickBox},
        {"space key", &ClickTest::pressSpace},
        {"command-line tick/untick", &ClickTest::tickStep},
    };
    for (const auto &[inputName, input] : inputs)
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(inputName) + ": " + c.fault);
            SetUp();
            for (QStandardItem *ClickTest::*item : c.clicks)
                (this->*input)(this->*item);
            EXPECT_EQ(states().toStdString(), c.expected);
            EXPECT_EQ(window->engineState().idle, 1);
        }
}

// The handler also runs without a window (the command-line tool): it pumps
// events once through the interface and leaves the flag as it found it.
TEST(TickHandler, HeadlessStateAndPump)
{
    testApp();
    HeadlessUi ui(nullptr);
    NoDrives drives;
    SystemMountServices mounts;
    EngineState state(&ui, &drives, &mounts);
    QStandardItemModel *model = state.resultModel.get();
    QObject::connect(model, &QStandardItemModel::itemChanged,
                     [&state](QStandardItem *item) { onResultItemChanged(state, item); });
    state.idle = 0;
    QStandardItem *volume = addVolumeRow(model, folderItem(QStringLiteral("V")), {});
    QStandardItem *file = addChildRow(volume, fileItem(QStringLiteral("f")), {});
    state.idle = 1;
    ui.eventPumps = 0;

    file->setCheckState(Qt::Checked);
    EXPECT_EQ(volume->checkState(), Qt::Checked);
    EXPECT_EQ(ui.eventPumps, 1);
    EXPECT_EQ(state.idle, 1);
}

// A pending event that clears the tree during the handler's event pump must
// not leave the handler working on a deleted item.
TEST(TickHandler, TreeClearedDuringThePump)
{
    testApp();
    class ClearingUi : public HeadlessUi {
    public:
        ClearingUi() : HeadlessUi(nullptr) {}
        void processEvents() override
        {
            HeadlessUi::processEvents();
            if (model)
                model->clear();
        }
        QStandardItemModel *model = nullptr;
    } ui;
    NoDrives drives;
    SystemMountServices mounts;
    EngineState state(&ui, &drives, &mounts);
    QStandardItemModel *model = state.resultModel.get();
    QObject::connect(model, &QStandardItemModel::itemChanged,
                     [&state](QStandardItem *item) { onResultItemChanged(state, item); });
    state.idle = 0;
    QStandardItem *volume = addVolumeRow(model, folderItem(QStringLiteral("V")), {});
    addChildRow(volume, fileItem(QStringLiteral("f")), {});
    state.idle = 1;
    ui.model = model;

    volume->setCheckState(Qt::Checked);
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(state.idle, 1);
}
