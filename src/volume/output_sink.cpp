// The contents writers' output: gathered writes, holes, checked writes.
#include "volume/output_sink.h"

#include "platform/destination_writer.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace {

// One buffer for every file of the thread's copies: a fresh megabyte per
// file would cost its zeroing and page faults for each of a volume's many
// small files. (A sink made while another one lives gets its own.)
std::vector<uint8_t> &sharedBuffer()
{
    thread_local std::vector<uint8_t> buffer(OutputSink::kSpanBytes);
    return buffer;
}

bool &sharedBufferTaken()
{
    thread_local bool taken = false;
    return taken;
}

} // namespace

OutputSink::OutputSink(QFile &file) : file_(file), buffer_(takeBuffer()) {}

OutputSink::~OutputSink()
{
    if (&buffer_ == &sharedBuffer())
        sharedBufferTaken() = false;
}

std::vector<uint8_t> &OutputSink::takeBuffer()
{
    if (sharedBufferTaken()) {
        own_.resize(kSpanBytes);
        return own_;
    }
    sharedBufferTaken() = true;
    return sharedBuffer();
}

bool OutputSink::active() const
{
    return file_.isOpen() && error_.isEmpty();
}

uint8_t *OutputSink::slot(size_t bytes)
{
    if (used_ + std::min(bytes, kSpanBytes) > kSpanBytes)
        flush();
    return buffer_.data() + used_;
}

void OutputSink::keep(size_t bytes)
{
    if (bytes == 0)
        return;
    if (holeBytes_ != 0)
        skipHole();
    used_ += bytes;
    if (used_ >= kSpanBytes)
        flush();
}

void OutputSink::write(const uint8_t *bytes, size_t size)
{
    while (size != 0 && active()) {
        const size_t piece = std::min(size, kSpanBytes);
        std::memcpy(slot(piece), bytes, piece);
        keep(piece);
        bytes += piece;
        size -= piece;
    }
}

void OutputSink::zeros(uint64_t bytes)
{
    if (bytes == 0)
        return;
    flush();
    holeBytes_ += bytes;
}

void OutputSink::finish()
{
    flush();
    if (holeBytes_ != 0 && active() && !file_.resize(file_.pos() + qint64(holeBytes_)))
        fail();
    holeBytes_ = 0;
}

void OutputSink::flush()
{
    // A short write is a failure too (a full disk): the file is cut.
    if (used_ != 0 && active()
        && file_.write(reinterpret_cast<const char *>(buffer_.data()), qint64(used_)) != qint64(used_))
        fail();
    used_ = 0;
}

void OutputSink::skipHole()
{
    // Bytes gathered before the hole go out first.
    if (used_ != 0)
        flush();
    if (active() && !file_.seek(file_.pos() + qint64(holeBytes_)))
        fail();
    holeBytes_ = 0;
}

void OutputSink::fail()
{
    error_ = file_.errorString();
    if (error_.isEmpty() || file_.error() == QFileDevice::NoError)
        error_ = shortWriteReason(file_);
}
