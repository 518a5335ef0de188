// $FILE_NAME values (in MFT records and as index entry keys), the one rule
// that turns a stored name into text, and the two record-level name readers:
// a record's name and a recycle-bin information file's former path.
#pragma once

#include "ntfs/attributes.h"
#include "ntfs/bytes.h"

#include <QString>
#include <cstddef>
#include <cstdint>

// $FILE_NAME value fields, offsets from the value's start, in layout order.
// The key of an index entry is a copy of this value.
constexpr uint64_t kParentReferenceOffset = 0x00;  // 8 bytes, low 32 bits = parent record number
constexpr uint64_t kCreationTimeOffset = 0x08;     // 8 bytes, 100 ns units since 1601-01-01 UTC
constexpr uint64_t kLastAccessTimeOffset = 0x20;   // 8 bytes, same units
constexpr uint64_t kFileNameDataSizeOffset = 0x30; // 8 bytes, the file's data size in bytes when the name was written
constexpr uint64_t kFileNameFlagsOffset = 0x38;    // 32-bit, file attributes; kFileNameDirectoryFlag for a folder
constexpr uint64_t kNameLengthOffset = 0x40;       // 1 byte, name length in UTF-16 code units
constexpr uint64_t kNamespaceOffset = 0x41;        // 1 byte, 0 POSIX, 1 Win32, 2 DOS, 3 Win32+DOS
constexpr uint64_t kNameOffset = 0x42;             // 2 x length bytes, UTF-16LE

// The $FILE_NAME flag of a folder (it has an $I30 index).
constexpr uint32_t kFileNameDirectoryFlag = 0x10000000;

// The DOS (8.3) namespace: such names are never shown; a long name exists
// beside them.
constexpr uint8_t kDosNamespace = 2;

// A name is at most 255 code units (one length byte): a 256-unit buffer
// always holds it.
constexpr size_t kNameBufferUnits = 256;
// The former path of a recycled file is read into a buffer of this many
// units (a Windows path of MAX_PATH plus room for its drive part).
constexpr size_t kRecycledPathUnits = 270;

// Where a name lies decides which update-sequence array repairs the last
// word of each sector: a record's (0x32/0x34) or an index block's.
enum class NameHolder { Record, IndexBlock };

// The code unit at `position` of the holder, with the fix-up of the last
// word of each sector applied.
uint16_t fixedNameUnit(ByteView holder, uint64_t position, NameHolder kind);

// Step 3 of the name rule: the effective length of a name read into a
// zeroed buffer of `count` units. A name of at most one unit, or whose
// second unit is U+0000, is one unit long; otherwise it ends at the first
// U+0000 from the third unit on. An empty name so reads as one U+0000.
QString nameFromUnits(const uint16_t *units, size_t count);

// The whole name rule over a $FILE_NAME value starting at `valueStart`:
// the length byte, the units from value offset 0x42 (each through the
// fix-up of its holder), cut as nameFromUnits says.
QString fileNameText(ByteView holder, uint64_t valueStart, NameHolder kind);

// Parent directory of a $FILE_NAME value: the low 32 bits of its reference.
inline uint32_t parentRecordNumber(ByteView holder, uint64_t valueStart)
{
    return holder.u32(valueStart + kParentReferenceOffset);
}
inline uint8_t fileNameNamespace(ByteView holder, uint64_t valueStart)
{
    return holder.u8(valueStart + kNamespaceOffset);
}

// The literal a name reader returns for a record without $FILE_NAME. It can
// surface as a name.
QString noFileNameText();

// The attribute whose $FILE_NAME value a record shows, given its first
// $FILE_NAME at `attribute`: that one, or for a DOS (8.3) name the
// attribute after it, stepping by `width` of the length, where the long
// name is (its type is not checked).
uint64_t shownFileNameAttribute(ByteView record, uint64_t attribute, LengthField width);

// The $FILE_NAME whose name a record shows.
struct RecordFileName {
    enum Status {
        Found,      // valueStart is the name's value
        NoFileName, // end marker or a zero-length attribute came first
        PastEnd,    // the walk left the record
    };
    Status status = PastEnd;
    uint64_t attribute = 0;  // position of the $FILE_NAME attribute looked at first
    uint64_t valueStart = 0; // value whose name is shown (the next attribute's for a DOS name)
};

// The attribute walk of the name readers: the first attribute (always
// $STANDARD_INFORMATION) is stepped over unexamined; then, at each position,
// past 1023 ends the walk, type 0x30 is the answer, the end marker or a
// zero-length step means there is none. A DOS name is replaced by the value
// of the attribute that follows it, without checking that one's type.
RecordFileName findRecordFileName(ByteView record);

// A record's name as the name readers give it: the name text, noFileNameText()
// when there is no $FILE_NAME, or empty text when the walk left the record.
QString recordNameText(ByteView record);

// The former name of a recycled file, read from its information file's
// record ($I...): empty text unless the record's name equals expectedName
// exactly and it has a resident $DATA; noFileNameText() without $FILE_NAME.
// The whole stored path when fullPath is set, else its last component.
QString recycledFormerName(ByteView record, const QString &expectedName, bool fullPath);
