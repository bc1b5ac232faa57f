#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

// Which version of a file: besides size and modification time, which `cp -p` or `touch` can carry over to other
// bytes, the file itself and its change time, which nothing can set.
struct FileVersion {
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool operator==(const FileVersion &other) const
    {
        return size == other.size && modifiedNs == other.modifiedNs && changedNs == other.changedNs
            && device == other.device && inode == other.inode;
    }
};

// A catalogue file opened for one reply. Size and version are the open file's own, so a file renamed into its
// place meanwhile changes neither the bytes sent nor the tag that names them.
class SentFile {
public:
    // Null when the file cannot be opened.
    static std::shared_ptr<SentFile> open(const std::filesystem::path &path);
    ~SentFile();
    SentFile(const SentFile &) = delete;
    SentFile &operator=(const SentFile &) = delete;

    std::uint64_t size() const { return version_.size; }
    const FileVersion &version() const { return version_; }
    // Up to `length` bytes from `offset`; fewer only at the end or on a read error.
    std::string piece(std::uint64_t offset, std::size_t length) const;
    // A strong entity tag for the bytes: the hex SHA-256, in quotes. Reads the whole file.
    std::string entityTag() const;

private:
    SentFile(int descriptor, const FileVersion &version);

    int descriptor_;
    FileVersion version_;
};

// Entity tags, each computed once per file version rather than per request.
class EntityTags {
public:
    std::string of(const std::filesystem::path &path, const SentFile &file);

private:
    std::mutex lock_;
    std::map<std::filesystem::path, std::pair<FileVersion, std::string>> known_;
};
