// The attribute walk of the name readers, the name rule and the recycle-bin
// former name. (The walk with every reader's policy: fuzz_attribute_walk.)
#include "fuzz_support.h"
#include "ntfs/file_name.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const ByteView input(data, size);
    const RecordFileName found = findRecordFileName(input);
    fuzz::keep(uint64_t(found.status) + found.attribute + found.valueStart);
    const QString name = recordNameText(input);
    fuzz::keep(name);
    if (found.status == RecordFileName::Found) {
        fuzz::keep(parentRecordNumber(input, found.valueStart));
        fuzz::keep(fileNameNamespace(input, found.valueStart));
    }
    // The former name, with the record's own name (so the $DATA path is
    // taken) and with another one.
    fuzz::keep(recycledFormerName(input, name, false));
    fuzz::keep(recycledFormerName(input, name, true));
    fuzz::keep(recycledFormerName(input, QStringLiteral("$I000000.txt"), false));
    // The name rule at arbitrary value starts, through both holders' fix-ups.
    for (uint64_t start : {uint64_t(input.u16(0)), uint64_t(input.u16(2)), uint64_t(size) - 0x42,
                           uint64_t(0x1FE - 0x42), uint64_t(0xFFFFFFFFFFFFFFF0ull)}) {
        fuzz::keep(fileNameText(input, start, NameHolder::Record));
        fuzz::keep(fileNameText(input, start, NameHolder::IndexBlock));
    }
    // The long name after a DOS name, by both widths of the length.
    fuzz::keep(shownFileNameAttribute(input, found.attribute, LengthField::Low16));
    fuzz::keep(shownFileNameAttribute(input, found.attribute, LengthField::Full32));
    return 0;
}
