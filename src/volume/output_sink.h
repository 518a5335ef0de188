// The output of the contents writers (cluster and compressed): the file's
// bytes gathered into one buffer and written in pieces of up to 1 MiB at
// their place in the file, zeros left as holes (the next bytes written
// past them, a resize at the end) instead of being written. Every write is
// checked: a failed or short write (a full disk) is remembered with its
// reason, and nothing more is written.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

class QFile;

// The file the contents writers fill from its first byte: an open
// descriptor written straight through (a copy's pending file needs no
// QFile around it, whose opening costs two system calls per file), or
// none (-1). A QFile stands for its descriptor; an unbuffered one, as the
// preview and the tests open, so nothing of it waits in a buffer.
// Or bytes in memory: a small file gathered whole, to be written at once
// by someone else (its holes are zeros there).
struct OutputTarget {
    int fd = -1;
    QByteArray *memory = nullptr;
    OutputTarget(int descriptor) : fd(descriptor) {} // NOLINT: a descriptor is a target
    OutputTarget(QFile &file);                       // NOLINT: so is an open file
    explicit OutputTarget(QByteArray &bytes) : memory(&bytes) {}
};

class OutputSink {
public:
    // Gathered writes go out once this many bytes are waiting.
    static constexpr size_t kSpanBytes = size_t(1) << 20;

    // `file` may be none: then nothing is written, and active() is false.
    explicit OutputSink(OutputTarget file);
    ~OutputSink();
    OutputSink(const OutputSink &) = delete;
    OutputSink &operator=(const OutputSink &) = delete;

    // Writing goes on while the file is open and no write has failed.
    bool active() const;
    bool failed() const { return !error_.isEmpty(); }
    const QString &error() const { return error_; }

    // Room for `bytes` (at most kSpanBytes) at the end of the gathered
    // bytes, for a read to fill; keep() then says how many belong to the
    // file.
    uint8_t *slot(size_t bytes);
    void keep(size_t bytes);
    // Bytes copied in.
    void write(const uint8_t *bytes, size_t size);
    // Zeros: a hole in the file.
    void zeros(uint64_t bytes);
    // Writes what is gathered and extends the file over a last hole.
    void finish();

private:
    void flush();
    void skipHole();
    // Zeros in memory up to the position (a hole before it).
    void padMemory();
    // Remembers the failure: the error a call gave, or 0 for a write cut
    // short without one.
    void fail(int error);
    std::vector<uint8_t> &takeBuffer();

    int fd_;
    QByteArray *memory_;
    // Where the next gathered bytes go in the file.
    uint64_t position_ = 0;
    std::vector<uint8_t> own_;
    std::vector<uint8_t> &buffer_;
    size_t used_ = 0;
    uint64_t holeBytes_ = 0;
    QString error_;
};
