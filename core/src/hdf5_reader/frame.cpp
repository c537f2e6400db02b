/*
 * Wraps a read-only POSIX file descriptor. open rejects paths with embedded NULs and directories,
 * and records the file size at open. Every read goes through read_into, which checks the range
 * against that size before any pread. read_at and the fixed-width readers build on read_into, so
 * one bounds check and one read counter cover them all. A move transfers the descriptor and the
 * counter and leaves the source holding -1, so only one object closes each descriptor.
 */
#include "frame.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tavrel::hdf5 {

namespace {

// The largest signed 64-bit value; larger offsets would not survive the cast to off_t for pread.
constexpr std::uint64_t kMaxOffset = 0x7FFFFFFFFFFFFFFFull;

CoreError end_of_file() { return CoreError::NetCdf("failed to fill whole buffer"); }

}  // namespace

Result<RandomAccessFile> RandomAccessFile::open(const std::string& path) {
    // The platform reads a path up to its first NUL: such a path names a different file.
    if (path.find('\0') != std::string::npos) {
        return CoreError::NetCdf("file name contained an unexpected NUL byte");
    }
    int fd = -1;
    // open is retried when a signal interrupts it.
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return CoreError::from_io(errno);
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        // errno is saved before close, which can overwrite it.
        const int err = errno;
        ::close(fd);
        return CoreError::from_io(err);
    }
    // A directory can be opened read-only, so it is rejected here rather than at the first read.
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return CoreError::from_io(EISDIR);
    }
    return RandomAccessFile(fd, static_cast<std::uint64_t>(st.st_size));
}

RandomAccessFile::RandomAccessFile(RandomAccessFile&& other) noexcept
    : fd_(other.fd_), size_(other.size_), reads_(std::move(other.reads_)) {
    // The moved-from object keeps no descriptor, so its destructor closes nothing.
    other.fd_ = -1;
}

RandomAccessFile& RandomAccessFile::operator=(RandomAccessFile&& other) noexcept {
    if (this != &other) {
        // The descriptor held before is closed first, and a self-move changes nothing.
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        size_ = other.size_;
        reads_ = std::move(other.reads_);
        other.fd_ = -1;
    }
    return *this;
}

RandomAccessFile::~RandomAccessFile() {
    if (fd_ >= 0) ::close(fd_);
}

Result<void> RandomAccessFile::read_into(std::uint64_t offset, std::span<std::uint8_t> out) const {
    // Offsets of 2^63 and more (the undefined address among them) are not file positions.
    if (offset > kMaxOffset) return CoreError::from_io(EINVAL);
    // An empty read succeeds at any offset up to kMaxOffset, even past the end of the file.
    if (out.empty()) return {};
    if (!fits(offset, out.size(), size_)) return end_of_file();
    // The counter rises once per call, not once per pread. It sits behind a pointer, so this const
    // method can update it and the object stays movable.
    reads_->fetch_add(1, std::memory_order_relaxed);
    std::size_t done = 0;
    while (done < out.size()) {
        // pread may return fewer bytes than asked, so the loop resumes from where it stopped.
        const ssize_t got =
            ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return CoreError::from_io(errno);
        }
        if (got == 0) return end_of_file();  // the file shrank since it was opened
        done += static_cast<std::size_t>(got);
    }
    return {};
}

Result<Bytes> RandomAccessFile::read_at(std::uint64_t offset, std::uint64_t n) const {
    if (offset > kMaxOffset) return CoreError::from_io(EINVAL);
    // This check runs before the buffer is sized, so a length past the end claims no memory.
    if (n != 0 && !fits(offset, n, size_)) return end_of_file();
    Bytes bytes(static_cast<std::size_t>(n));
    TAVREL_CHECK(read_into(offset, bytes));
    return bytes;
}

namespace {

template <class T>
Result<T> read_le(const RandomAccessFile& file, std::uint64_t offset) {
    // Reads sizeof(T) bytes and assembles them least significant byte first.
    std::uint8_t buf[sizeof(T)];
    TAVREL_CHECK(file.read_into(offset, buf));
    return static_cast<T>(load_le(buf, sizeof(T)));
}

}  // namespace

Result<std::uint8_t> RandomAccessFile::read_u8_at(std::uint64_t o) const {
    return read_le<std::uint8_t>(*this, o);
}
Result<std::uint16_t> RandomAccessFile::read_u16_at(std::uint64_t o) const {
    return read_le<std::uint16_t>(*this, o);
}
Result<std::uint32_t> RandomAccessFile::read_u32_at(std::uint64_t o) const {
    return read_le<std::uint32_t>(*this, o);
}
Result<std::uint64_t> RandomAccessFile::read_u64_at(std::uint64_t o) const {
    return read_le<std::uint64_t>(*this, o);
}

}  // namespace tavrel::hdf5
