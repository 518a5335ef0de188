// Scan record files ("*.dscn"): a scan kept as text, so it can be opened
// again without searching the disk again. A record does not hold the tree:
// per volume it holds where the volume and its MFT lie on which drive and
// the extents of its $MFT; opening it rebuilds each volume's tree from the
// disk the way the volume's tag names.
//
// One line per volume: seven header fields joined by "|", then "!", then
// one "FIRSTSECTOR,RECORDCOUNT|" item per $MFT extent:
//
//   DISK|NAME|FILESYSTEM|START|MFTOFFSET|SECTORSPERCLUSTER|TAG!S,N|S,N|
//
// DISK is the drive's number in the drive table (the drives named on the
// command line, in order); START and every extent's S are scrambled
// sectors (scrambleSector). The file is UTF-8 with CR LF line breaks.
#pragma once

#include "engine/command_result.h"
#include "engine/engine_state.h"

#include <QString>
#include <cstdint>

// The record button: "保存记录" (on the result page) saves the result tree
// as a record, "打开记录" (on the disk-list page) opens one; any other text
// does nothing. Both ask for the file with a dialog ("Open Config",
// "Config Files (*.dscn)"). Refused while another command runs (NotRun).
// A record that cannot be read, holds no volume line or names a drive
// that does not open fails with the box "打开文件失败！" saying why; a
// save that cannot be written fails the same way.
RecordResult on_ButtonRecord_clicked(EngineState &state, const QString &buttonText);

// Writes `text` and a last "\n" to `path` as UTF-8, every "\n" as CR LF.
// The text goes to a temporary file beside `path` that then replaces it,
// so a failed write leaves no half record. On failure the box
// "打开文件失败！" gives the reason, and false is returned.
bool writeTextFile(UserInterface &ui, const QString &path, const QString &text, QString *why = nullptr);

// The whole file with "\n" line breaks (a CR before a LF is dropped). Each
// line is read as UTF-8, or as GBK when it is not valid UTF-8 (a record
// written in the code page of a Chinese Windows system). "-1" when the file
// cannot be read or is larger than any record can be.
QString readTextFile(const QString &path);

// Which stored sector a scramble is for; each has its own constants.
enum class ScrambledSector { VolumeStart, ExtentStart };

// A sector as the record stores it: times the field's multiplier plus its
// addend, modulo 2^64. unscrambleSector subtracts the addend and divides by
// the multiplier modulo 2^64 (the multiplier is odd, so the division is
// exact for every stored value and gives back every 64-bit sector).
uint64_t scrambleSector(uint64_t sector, ScrambledSector field);
uint64_t unscrambleSector(uint64_t stored, ScrambledSector field);
