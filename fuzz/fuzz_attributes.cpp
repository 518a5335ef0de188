// The attribute walk of the name readers, the name rule, the recycle-bin
// former name and the attribute searches.
#include "fuzz_support.h"
#include "ntfs/attributes.h"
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
    // The attribute searches, with and without a cap on the attributes looked at.
    for (uint32_t type : {kDataType, kFileNameType, kIndexRootType, kEndMarkerType, input.u32(0x08)}) {
        for (int looks : {1, 11, 0x7FFFFFFF}) {
            fuzz::keep(findAttribute(input, type, kLastRecordPosition, looks).value_or(0));
            fuzz::keep(findExtensionAttribute(input, type, looks == 0x7FFFFFFF ? 100 : looks).value_or(0));
        }
    }
    return 0;
}
