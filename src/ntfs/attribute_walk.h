// The walk along the chain of attribute headers in an MFT record: from the
// first attribute (the 16-bit offset at 0x14) each header's length leads to
// the next, until the end marker 0xFFFFFFFF.
//
// Every reader of the chain walks it through walkAttributes, and none the
// same way: where the walk begins, whether the first attribute is looked at,
// which width of the length it steps by, how far into the record it goes,
// how many attributes it looks at, and whether the end marker or a zero
// length ends it are each reader's own, and the results differ on damaged
// records. So each way is an AttributeWalkPolicy below, named for what it
// reads and how far, with the readers that take it and the reason for it,
// and the one walk applies it.
#pragma once

#include "ntfs/attributes.h"
#include "ntfs/bytes.h"
#include "ntfs/mft_record.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

// What the walk does with the attribute it starts at.
enum class FirstAttribute {
    Examined,            // looked at like every other
    SteppedOver,         // stepped over by its length, its type unread
    SteppedOverUnlessEnd // stepped over, but an end marker there ends the walk
};

// What an attribute length of 0 does. Stepping by it would stay in place.
enum class ZeroLength {
    Stops,          // the walk ends at the attribute that has it
    StopsAfterLook, // the walk steps by it, looks at the same position once more, and ends
    Steps,          // the walk steps by it and looks again, until its look cap ends it
};

// No last position: the walk goes on while lengths are not 0 (a read past
// the record's bytes gives length 0, so it still ends).
constexpr uint64_t kNoLastPosition = std::numeric_limits<uint64_t>::max();
// No cap on the positions looked at.
constexpr int kNoLookCap = std::numeric_limits<int>::max();

// How one reader walks. The default walk looks at the first attribute,
// steps by the low 16 bits of the length, ends at a zero length and has no
// other bound; each builder below changes one thing.
struct AttributeWalkPolicy {
    FirstAttribute first = FirstAttribute::Examined;
    LengthField length = LengthField::Low16;
    uint64_t lastPosition = kNoLastPosition; // a position past it ends the walk before it is looked at
    bool startChecked = true;                // the start is held to lastPosition too; else only positions stepped to
    bool insideBytes = false;                // a position at or past the end of the bytes ends the walk
    int maxLooks = kNoLookCap;               // positions looked at, at most (a repeated look counts again)
    bool endMarkerStops = false;
    ZeroLength zeroLength = ZeroLength::Stops;

private:
    // A copy with one field changed (defined before the builders use it, so
    // that they are constant expressions as soon as the type is complete).
    template <typename T>
    constexpr AttributeWalkPolicy with(T AttributeWalkPolicy::*field, T value) const
    {
        AttributeWalkPolicy changed = *this;
        changed.*field = value;
        return changed;
    }

public:
    constexpr AttributeWalkPolicy steppingOverFirst(FirstAttribute how = FirstAttribute::SteppedOver) const
    {
        return with(&AttributeWalkPolicy::first, how);
    }
    constexpr AttributeWalkPolicy byFullLength() const
    {
        return with(&AttributeWalkPolicy::length, LengthField::Full32);
    }
    constexpr AttributeWalkPolicy upTo(uint64_t last) const { return with(&AttributeWalkPolicy::lastPosition, last); }
    constexpr AttributeWalkPolicy startUnchecked() const { return with(&AttributeWalkPolicy::startChecked, false); }
    constexpr AttributeWalkPolicy insideTheBytes() const { return with(&AttributeWalkPolicy::insideBytes, true); }
    constexpr AttributeWalkPolicy lookingAtMost(int looks) const { return with(&AttributeWalkPolicy::maxLooks, looks); }
    constexpr AttributeWalkPolicy endingAtEndMarker() const { return with(&AttributeWalkPolicy::endMarkerStops, true); }
    constexpr AttributeWalkPolicy lookingAgainAfterZeroLength() const
    {
        return with(&AttributeWalkPolicy::zeroLength, ZeroLength::StopsAfterLook);
    }
    // Zero lengths do not end the walk; only the cap, which it takes, does.
    constexpr AttributeWalkPolicy steppingOverZeroLength(int looks) const
    {
        return with(&AttributeWalkPolicy::zeroLength, ZeroLength::Steps).lookingAtMost(looks);
    }
};

// Why a walk ended.
enum class WalkEnd {
    Found,            // the visitor took the attribute at `position`
    EndMarker,        // the end marker at `position`
    ZeroLength,       // the attribute at `position` has length 0
    PastLastPosition, // `position` lies past the last position or the bytes
    LookCap,          // the cap on looks was reached; `position` is the next one
};

struct AttributeWalkResult {
    WalkEnd end = WalkEnd::PastLastPosition;
    uint64_t position = 0;
    int looks = 0; // positions handed to the visitor
    bool found() const { return end == WalkEnd::Found; }
};

// Looks at an attribute position; true takes it and ends the walk.
using AttributeVisitor = std::function<bool(uint64_t position)>;

// The walk from the record's first attribute, and from `start` (a position
// an earlier walk found).
AttributeWalkResult walkAttributes(ByteView record, const AttributeWalkPolicy &policy, const AttributeVisitor &visit);
AttributeWalkResult walkAttributesFrom(ByteView record, uint64_t start, const AttributeWalkPolicy &policy,
                                       const AttributeVisitor &visit);

// The first attribute whose whole 32-bit type is `type`, as the policy walks.
std::optional<uint64_t> findAttribute(ByteView record, uint32_t type, const AttributeWalkPolicy &policy);
std::optional<uint64_t> findAttributeFrom(ByteView record, uint64_t start, uint32_t type,
                                          const AttributeWalkPolicy &policy);

// Record `recordNumber` (of `recordBytes` bytes) read through the extent
// map (readRecord) and the
// first attribute of `type` in it as the policy walks; none when either is
// missing.
struct RecordAttribute {
    MftRecord record;
    uint64_t position = 0;
    ByteView view() const { return record.view(); }
};
std::optional<RecordAttribute> readRecordAttribute(DiskReader &reader, const MftExtentList &extents, size_t recordBytes,
                                                   uint32_t recordNumber, uint32_t type,
                                                   const AttributeWalkPolicy &policy);

// ---------------------------------------------------------------------------
// The readers' walks.

// The search in an extension record (one an attribute list names, whose
// first attribute may be any): the first attribute is looked at, then at
// most `following` more, up to the record's last byte. The end marker ends
// it; a zero length does not, it only uses up the looks.
constexpr AttributeWalkPolicy extensionRecordSearch(int following)
{
    return AttributeWalkPolicy()
        .startUnchecked()
        .upTo(kLastRecordPosition)
        .endingAtEndMarker()
        .steppingOverZeroLength(following + 1);
}

// Where an attribute that is followed by its value has no more room in the
// 1024-byte record: the listing's walks stop past 1000.
constexpr uint64_t kHeaderFitsLastPosition = 1000;
// A 4-byte type must still fit: the searches that read one stop past 1020.
constexpr uint64_t kTypeFitsLastPosition = kRecordBytes - 4;

// Copy and preview of a file from its own record (the file step of the
// listing): $DATA, the first attribute looked at too, up to 0x3F9 (an
// attribute header no longer fits behind it).
constexpr AttributeWalkPolicy kDataSearch = AttributeWalkPolicy().upTo(0x3F9);

// $DATA of the record that holds a file's data, as an attribute list names
// it (the copy writes it, the listing shows its size): the first attribute
// and nine more, as a file's extension record holds few.
constexpr AttributeWalkPolicy kExtensionDataSearch = extensionRecordSearch(9);

// $INDEX_ROOT or $INDEX_ALLOCATION of the extension record that holds a
// folder's index: the first attribute and eleven more.
constexpr AttributeWalkPolicy kExtensionIndexSearch = extensionRecordSearch(11);

// The attribute list of a base record and the $DATA extent in the records
// it names (copying a file whose runlist spans several records): whole
// 32-bit lengths, up to the record's last byte, at most 42 attributes (a
// 1024-byte record cannot hold more of the smallest, 0x18 bytes).
constexpr AttributeWalkPolicy kDataExtentWalk = AttributeWalkPolicy()
                                                    .byFullLength()
                                                    .upTo(kLastRecordPosition)
                                                    .lookingAtMost(int(kRecordBytes / 0x18))
                                                    .endingAtEndMarker();

// The listing's first walk over a record: $STANDARD_INFORMATION (first in
// every base record) is stepped over unread; it ends at an attribute list,
// a $FILE_NAME or the end marker. A zero length is stepped by and the
// position looked at once more before the walk gives up.
constexpr AttributeWalkPolicy kNameOrListWalk = AttributeWalkPolicy()
                                                    .steppingOverFirst()
                                                    .upTo(kHeaderFitsLastPosition)
                                                    .endingAtEndMarker()
                                                    .lookingAgainAfterZeroLength();

// $FILE_NAME in the extension record an attribute list names for it: its
// first attribute may be the very $FILE_NAME, so it is looked at too.
constexpr AttributeWalkPolicy kExtensionNameSearch =
    AttributeWalkPolicy().upTo(kHeaderFitsLastPosition).endingAtEndMarker();

// $INDEX_ROOT of a folder listed from its own record, searched from the
// $FILE_NAME whose name is shown (walkAttributesFrom); no end marker test.
constexpr AttributeWalkPolicy kIndexRootAfterNameSearch = AttributeWalkPolicy().upTo(kHeaderFitsLastPosition);

// A child row's test for an attribute list: the five attributes after the
// first, whatever their lengths. The $DATA search after it looks at what is
// left of nine ("the budget", kListTestBudget) after the attributes
// the test looked at.
constexpr int kListTestLooks = 5;
constexpr int kListTestBudget = 9;
constexpr AttributeWalkPolicy kAttributeListTest =
    AttributeWalkPolicy().steppingOverFirst().steppingOverZeroLength(kListTestLooks);
constexpr AttributeWalkPolicy kDataAfterListTest =
    AttributeWalkPolicy().steppingOverFirst().byFullLength().endingAtEndMarker().steppingOverZeroLength(
        kListTestBudget);

// A child row's $FILE_NAME: whole 32-bit lengths, up to the record's end.
constexpr AttributeWalkPolicy kFullLengthNameSearch =
    AttributeWalkPolicy().byFullLength().upTo(kLastRecordPosition).endingAtEndMarker();

// The extent map's $DATA: the first attribute is looked at wherever it
// lies; a step that lands past 1020 ends the search.
constexpr AttributeWalkPolicy kRunlistDataSearch = AttributeWalkPolicy().startUnchecked().upTo(kTypeFitsLastPosition);

// The pass over the whole MFT (the deleted-file search): the attribute
// list after the unread first attribute ($STANDARD_INFORMATION) while an
// attribute header with room behind it still fits (up to 999); $FILE_NAME
// from the first attribute on, passing $STANDARD_INFORMATION and an
// attribute list, up to the record's last byte; $DATA while a type and
// length still fit (up to 1020).
constexpr AttributeWalkPolicy kAttributeListSearch =
    AttributeWalkPolicy().steppingOverFirst().upTo(999).endingAtEndMarker();
constexpr AttributeWalkPolicy kAnyFileNameSearch = AttributeWalkPolicy().upTo(kLastRecordPosition);
constexpr AttributeWalkPolicy kDataWhileTypeFitsSearch = AttributeWalkPolicy().upTo(kTypeFitsLastPosition);

// The records an attribute list names, looked up by that pass: $FILE_NAME
// among the five attributes after the first; $DATA anywhere in the record.
constexpr AttributeWalkPolicy kListedNameSearch =
    AttributeWalkPolicy().steppingOverFirst().lookingAtMost(5).endingAtEndMarker();
constexpr AttributeWalkPolicy kListedDataSearch = AttributeWalkPolicy().upTo(kLastRecordPosition).endingAtEndMarker();

// The root sweep (the fallback listing of a damaged volume): $FILE_NAME
// after the unread first attribute, up to the record's end; the size from
// $DATA among the first ten attributes, by 32-bit lengths, while a type
// still fits.
constexpr AttributeWalkPolicy kNameWalkEndingAtZeroLength =
    AttributeWalkPolicy().steppingOverFirst().upTo(kLastRecordPosition).endingAtEndMarker();
constexpr AttributeWalkPolicy kDataAmongFirstTenWalk =
    AttributeWalkPolicy().byFullLength().upTo(kTypeFitsLastPosition).lookingAtMost(10).endingAtEndMarker();

// The name readers' walk (findRecordFileName): the first attribute, always
// $STANDARD_INFORMATION, is stepped over unread; up to the record's last
// byte; a zero length is stepped by and looked at once more. The recycle
// bin's $DATA walk goes the same way but stops past 1019, where a type and
// a length no longer fit.
constexpr AttributeWalkPolicy kRecordNameWalk = AttributeWalkPolicy()
                                                    .steppingOverFirst()
                                                    .upTo(kLastRecordPosition)
                                                    .endingAtEndMarker()
                                                    .lookingAgainAfterZeroLength();
constexpr AttributeWalkPolicy kRecycledDataWalk = kRecordNameWalk.upTo(1019);

// The lookup of a child by name: $INDEX_ALLOCATION, the first attribute
// looked at wherever it lies, steps up to the record's end; then
// $INDEX_ROOT, the first attribute stepped over unless it is the end
// marker (a record without attributes), steps up to 1020.
constexpr AttributeWalkPolicy kIndexAllocationSearch =
    AttributeWalkPolicy().startUnchecked().upTo(kLastRecordPosition).endingAtEndMarker();
constexpr AttributeWalkPolicy kIndexRootSearch = AttributeWalkPolicy()
                                                     .steppingOverFirst(FirstAttribute::SteppedOverUnlessEnd)
                                                     .upTo(kTypeFitsLastPosition)
                                                     .endingAtEndMarker();

// The volume probes. Record 0's $DATA is its third attribute on a healthy
// volume: the first and ten more leave room for unusual layouts without
// walking garbage for long, whatever the lengths. Record 6 is read as one
// sector and its walk stays inside it.
constexpr AttributeWalkPolicy kMftDataWalk = AttributeWalkPolicy().upTo(kLastRecordPosition).steppingOverZeroLength(11);
constexpr AttributeWalkPolicy kBitmapRecordWalk = AttributeWalkPolicy().insideTheBytes();

// A drive letter's volume label: $VOLUME_NAME of record 3, read as one
// sector, after the unread first attribute, inside that sector.
constexpr AttributeWalkPolicy kVolumeLabelWalk = AttributeWalkPolicy().steppingOverFirst().insideTheBytes();

// Every walk above, named, for the fuzz target and the tests.
struct NamedAttributeWalk {
    const char *name;
    AttributeWalkPolicy policy;
};
inline constexpr NamedAttributeWalk kAttributeWalks[] = {
    {"data", kDataSearch},
    {"extension data", kExtensionDataSearch},
    {"extension index", kExtensionIndexSearch},
    {"data extent", kDataExtentWalk},
    {"name or list", kNameOrListWalk},
    {"extension name", kExtensionNameSearch},
    {"index root after name", kIndexRootAfterNameSearch},
    {"attribute list test", kAttributeListTest},
    {"data after list test", kDataAfterListTest},
    {"full length name", kFullLengthNameSearch},
    {"runlist data", kRunlistDataSearch},
    {"attribute list", kAttributeListSearch},
    {"any file name", kAnyFileNameSearch},
    {"data while type fits", kDataWhileTypeFitsSearch},
    {"listed name", kListedNameSearch},
    {"listed data", kListedDataSearch},
    {"name ending at zero length", kNameWalkEndingAtZeroLength},
    {"data among first ten", kDataAmongFirstTenWalk},
    {"record name", kRecordNameWalk},
    {"recycled data", kRecycledDataWalk},
    {"index allocation", kIndexAllocationSearch},
    {"index root", kIndexRootSearch},
    {"mft data", kMftDataWalk},
    {"bitmap record", kBitmapRecordWalk},
    {"volume label", kVolumeLabelWalk},
};
