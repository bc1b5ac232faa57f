/*
 * Opens a catalogue file, reads it in pieces and names its bytes by their SHA-256. Size and
 * version are taken once, from the open descriptor, and the tag is hashed through that same
 * descriptor. EntityTags keeps the latest tag for each path and hashes again when the version
 * differs.
 */
#include "firmware-server/sent_file.h"

#include "image/sha256.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kHashedPiece = 256 * 1024;

std::int64_t nanoseconds(const timespec &time)
{
    return std::int64_t(time.tv_sec) * 1000000000 + time.tv_nsec;
}

}  // namespace

std::shared_ptr<SentFile> SentFile::open(const std::filesystem::path &path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    struct stat status {};
    // A directory also opens read-only without error, so the type is checked on the descriptor
    // itself.
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(descriptor);
        return nullptr;
    }
    FileVersion version;
    version.size = std::uint64_t(status.st_size);
    version.modifiedNs = nanoseconds(status.st_mtim);
    version.changedNs = nanoseconds(status.st_ctim);
    version.device = std::uint64_t(status.st_dev);
    version.inode = std::uint64_t(status.st_ino);
    // From here the object owns the descriptor and its destructor closes it; the earlier returns
    // have to close it themselves.
    return std::shared_ptr<SentFile>(new SentFile(descriptor, version));
}

SentFile::SentFile(int descriptor, const FileVersion &version)
    : descriptor_(descriptor)
    , version_(version)
{
}

SentFile::~SentFile()
{
    close(descriptor_);
}

std::string SentFile::piece(std::uint64_t offset, std::size_t length) const
{
    std::string bytes(length, '\0');
    std::size_t got = 0;
    while (got < length) {
        // pread takes its own offset and leaves the file position alone, so calls on one object do
        // not disturb each other. It may return less than asked, hence the loop.
        const ssize_t read = pread(descriptor_, &bytes[got], length - got, off_t(offset + got));
        if (read <= 0)
            break;
        got += std::size_t(read);
    }
    bytes.resize(got);
    return bytes;
}

std::string SentFile::entityTag() const
{
    Sha256 hash;
    // Holds one piece in memory at a time: 600 KiB is read as 256, 256 and 88 KiB.
    for (std::uint64_t offset = 0; offset < version_.size; offset += kHashedPiece) {
        const std::string bytes = piece(offset, kHashedPiece);
        hash.add(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    }
    return '"' + hash.hex().toStdString() + '"';
}

std::string EntityTags::of(const std::filesystem::path &path, const SentFile &file)
{
    {
        const std::lock_guard<std::mutex> hold(lock_);
        const auto known = known_.find(path);
        if (known != known_.end() && known->second.first == file.version())
            return known->second.second;
    }
    // Hashed outside the lock, so one large new file does not hold up the requests for others.
    std::string tag = file.entityTag();
    const std::lock_guard<std::mutex> hold(lock_);
    // Two requests may both have hashed the same new file; the later one just overwrites the
    // entry.
    known_[path] = {file.version(), tag};
    return tag;
}
