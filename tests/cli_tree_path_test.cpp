// Tree paths of salvagent-cli: how rows are named on the command line and
// printed by the tree step.
#include "cli/tree_path.h"
#include "engine/safe_names.h"

#include <QStandardItem>
#include <QStandardItemModel>
#include <gtest/gtest.h>

namespace {

// Guards: names holding the separator, a backslash or control characters
// printed so that a path no longer splits at "/" alone or a row no longer
// fits on one line, and printed paths that do not lead back to their row.
TEST(TreePath, PrintedPathsLeadBackToTheirRows)
{
    QStandardItemModel model;
    auto *volume = new QStandardItem(QStringLiteral("本地磁盘 128.0"));
    model.appendRow(volume);
    const QStringList names = {QStringLiteral("plain.txt"), QStringLiteral("a/b"), QStringLiteral("back\\slash"),
                               QStringLiteral("tab\there"), QString(QChar(0)),     QStringLiteral("#0"),
                               QStringLiteral("同名"),      QStringLiteral("同名")};
    for (const QString &name : names)
        volume->appendRow(new QStandardItem(name));
    for (int i = 0; i < volume->rowCount(); ++i) {
        QStandardItem *row = volume->child(i);
        SCOPED_TRACE(row->text().toStdString());
        const QString path = treePath(row);
        EXPECT_EQ(path.count(QLatin1Char('/')), 1);
        EXPECT_FALSE(path.contains(QLatin1Char('\t')));
        QStandardItem *found = resolveTreePath(&model, path);
        // Two rows of the same name: the first one is named.
        EXPECT_EQ(found ? found->text() : QStringLiteral("<none>"), row->text());
    }
    EXPECT_EQ(resolveTreePath(&model, QStringLiteral("#0/同名")), volume->child(6));
    EXPECT_EQ(escapeColumnText(QStringLiteral("2026/12/16 14:33:49")), QStringLiteral("2026/12/16 14:33:49"));
    EXPECT_EQ(escapeColumnText(QStringLiteral("a\tb\\c")), QStringLiteral("a\\x09b\\x5cc"));
}

// Guards: "#N" naming the wrong top-level row, and paths that name no row
// resolving to something.
TEST(TreePath, TopLevelRowsByNumberOrName)
{
    QStandardItemModel model;
    for (const char *name : {"C:", "D:", "#1"}) {
        auto *top = new QStandardItem(QString::fromLatin1(name));
        top->appendRow(new QStandardItem(QStringLiteral("docs")));
        model.appendRow(top);
    }
    struct Case {
        const char *path;
        int topRow; // -1: no row
        bool child;
    };
    const Case cases[] = {
        {"#0", 0, false},     {"#1/docs", 1, true},
        {"D:/docs", 1, true}, {"#2", 2, false},
        {"#3", -1, false},    {"#-1", -1, false},
        {"E:", -1, false},    {"C:/nothing", -1, false},
        {"", -1, false},      {"C:/docs/deeper", -1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        QStandardItem *found = resolveTreePath(&model, QString::fromLatin1(c.path));
        if (c.topRow < 0) {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        QStandardItem *top = model.item(c.topRow);
        EXPECT_EQ(found, c.child ? top->child(0) : top);
    }
}

// Guards: the one escape of printed text passing a C1 control (U+009B is an
// 8-bit CSI), DEL or a line separator raw, an escape that no longer reads
// back where a tree path must, and a change of the form paths already
// printed use (\xHH for the C0 controls, "/" and "\").
TEST(TreePath, VisibleTextEscapesEveryControlAndReadsBack)
{
    struct Case {
        QString name;
        const char *path;  // as escapeTreeName writes it
        const char *shown; // as visibleText writes it
    };
    const Case cases[] = {
        {QStringLiteral("plain 名字.txt"), "plain 名字.txt", "plain 名字.txt"},
        {QStringLiteral("a/b\\c"), "a\\x2fb\\x5cc", "a/b\\c"},
        {QStringLiteral("line\nbreak\ttab\x1b[2J"), "line\\x0abreak\\x09tab\\x1b[2J", "line\\x0abreak\\x09tab\\x1b[2J"},
        {QString(QChar(0x7F)) + QChar(0x80) + QChar(0x9B) + QChar(0x9F) + QChar(0xA0), "\\x7f\\x80\\x9b\\x9f\u00a0",
         "\\x7f\\x80\\x9b\\x9f\u00a0"},
        {QString(QChar(0x2028)) + QChar(0x2029) + QStringLiteral("end"), "\\u2028\\u2029end", "\\u2028\\u2029end"},
        {QStringLiteral("looks like \\x41 and \\u2028"), "looks like \\x5cx41 and \\x5cu2028",
         "looks like \\x41 and \\u2028"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(escapeTreeName(c.name), QString::fromUtf8(c.path));
        EXPECT_EQ(unescapeTreeName(escapeTreeName(c.name)), c.name);
        EXPECT_EQ(visibleText(c.name), QString::fromUtf8(c.shown));
        // Shown once or twice, the same: a text escaped on its way into a
        // box is not escaped again when the box is printed.
        EXPECT_EQ(visibleText(visibleText(c.name)), visibleText(c.name));
    }
}

} // namespace
