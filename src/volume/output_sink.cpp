// The contents writers' output: gathered writes, holes, checked writes.
#include "volume/output_sink.h"

#include "platform/destination_writer.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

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

OutputTarget::OutputTarget(QFile &file) : fd(file.isOpen() ? file.handle() : -1) {}

OutputSink::OutputSink(OutputTarget file) : fd_(file.fd), memory_(file.memory), buffer_(takeBuffer()) {}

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
    return (fd_ >= 0 || memory_) && error_.isEmpty();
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
    if (holeBytes_ != 0 && active()) {
        position_ += holeBytes_;
        if (memory_)
            padMemory();
        else if (::ftruncate(fd_, off_t(position_)) != 0)
            fail(errno);
    }
    holeBytes_ = 0;
}

void OutputSink::padMemory()
{
    if (uint64_t(memory_->size()) < position_)
        memory_->append(QByteArray(int(position_ - uint64_t(memory_->size())), '\0'));
}

void OutputSink::flush()
{
    // A short write is a failure too (a full disk): the file is cut. A
    // write the kernel cut for a signal goes on with the rest.
    if (memory_ && used_ != 0 && active()) {
        padMemory();
        memory_->append(reinterpret_cast<const char *>(buffer_.data()), int(used_));
        position_ += used_;
        used_ = 0;
        return;
    }
    size_t done = 0;
    while (done < used_ && active()) {
        const ssize_t n = ::pwrite(fd_, buffer_.data() + done, used_ - done, off_t(position_ + done));
        if (n > 0)
            done += size_t(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            fail(n < 0 ? errno : 0);
    }
    position_ += done;
    used_ = 0;
}

void OutputSink::skipHole()
{
    // Bytes gathered before the hole go out first; the next ones are
    // written past it.
    if (used_ != 0)
        flush();
    position_ += holeBytes_;
    holeBytes_ = 0;
}

void OutputSink::fail(int error)
{
    error_ = error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : shortWriteReason(fd_);
}
