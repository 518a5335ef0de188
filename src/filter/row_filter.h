// What the result tree's filter asks of a file row: a name pattern, type
// groups, a size range, a date range and whether only deleted files count.
// Plain matching over the texts a row keeps; the walks over the tree and
// the listing of unopened folders are in filter/tree_filter.h.
#pragma once

#include <QDate>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

class QStandardItem;

// Kinds of files a person looks for, each a list of name extensions.
enum class TypeGroup {
    Pictures,
    Documents,
    Videos,
    Audio,
    Archives,
};

// Every group, in the order the filter bar offers them.
const std::vector<TypeGroup> &allTypeGroups();
// The group's name as the window shows it ("图片", "文档", ...).
QString typeGroupName(TypeGroup group);
// The group called `name` (as typeGroupName gives it); none for any other.
std::optional<TypeGroup> typeGroupNamed(const QString &name);
// Whether a file named `fileName` belongs to `group`, by its extension
// (the part after the last dot, whatever its case).
bool inTypeGroup(TypeGroup group, const QString &fileName);

struct RowFilter {
    // Name patterns; a name matching any one passes. `*` stands for any
    // run of characters and `?` for one, case ignored; a pattern with
    // neither matches names that contain it. Empty: any name.
    QStringList namePatterns;
    // Type groups written among the patterns by their names: a file of
    // one of them passes as a name matching a pattern does.
    std::vector<TypeGroup> patternGroups;
    // Type groups; a file in any one passes. Empty: any type.
    std::vector<TypeGroup> groups;
    // Inclusive size bounds in bytes, as the row's size text reads.
    std::optional<uint64_t> minimumBytes;
    std::optional<uint64_t> maximumBytes;
    // Inclusive date bounds on the row's last-access date (its creation
    // date where it shows none).
    std::optional<QDate> firstDate;
    std::optional<QDate> lastDate;
    // Only files found among the deleted ones (the rows below
    // "删除过的文件" and "丢失路径的目录").
    bool deletedOnly = false;

    // Whether the filter asks anything at all: an empty one shows every row.
    bool isEmpty() const;
};

// The filter that salvagent-cli's `filter PATTERN` and the filter bar's
// name field set: patterns separated by ";", where a type group's name
// gives that group and anything else is a name pattern; "" the empty
// filter.
RowFilter filterFromPattern(const QString &pattern);

// A byte count as a person or the tree writes it: "1500", "100KB",
// "1.5MB", "2G" (units of 1024, case ignored, an optional "B"). None for
// any other text.
std::optional<uint64_t> parseByteCount(const QString &text);

// A filter made ready to test many rows: its name patterns compiled once.
class RowMatcher {
public:
    explicit RowMatcher(const RowFilter &filter);

    const RowFilter &filter() const { return filter_; }
    // Whether `name` matches one of the filter's name patterns or is the
    // name of a file of one of its pattern groups (any name when it has
    // neither).
    bool nameMatches(const QString &name) const;
    // Whether file row `row` (a column-0 item of the result tree) passes
    // every part of the filter.
    bool matches(const QStandardItem *row) const;

private:
    RowFilter filter_;
    std::vector<QRegularExpression> wildcards_; // patterns with * or ?
    QStringList fragments_;                     // patterns without
};

// Whether `row` (a column-0 item of the result tree) is a file row: a
// checkable row below the top level that is not a folder.
bool isFileRow(const QStandardItem *row);
// Whether `row` lies below a top-level row of deleted files.
bool isDeletedRow(const QStandardItem *row);
