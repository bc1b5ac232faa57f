#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// A catalogue file opened for one reply. Size and version are the open file's own, so a file renamed into its
// place meanwhile changes neither the bytes sent nor the tag that names them.
class SentFile {
public:
    // Null when the file cannot be opened.
    static std::shared_ptr<SentFile> open(const std::filesystem::path &path);
    ~SentFile();
    SentFile(const SentFile &) = delete;
    SentFile &operator=(const SentFile &) = delete;

    std::uint64_t size() const { return size_; }
    std::int64_t modifiedNs() const { return modifiedNs_; }
    // Up to `length` bytes from `offset`; fewer only at the end or on a read error.
    std::string piece(std::uint64_t offset, std::size_t length) const;
    // A strong entity tag for the bytes: the hex SHA-256, in quotes. Reads the whole file.
    std::string entityTag() const;

private:
    SentFile(int descriptor, std::uint64_t size, std::int64_t modifiedNs);

    int descriptor_;
    std::uint64_t size_;
    std::int64_t modifiedNs_;
};

// Entity tags, each computed once per file version (path, size and modification time) rather than per request.
class EntityTags {
public:
    std::string of(const std::filesystem::path &path, const SentFile &file);

private:
    struct Version {
        std::uint64_t size;
        std::int64_t modifiedNs;
        std::string tag;
    };
    std::mutex lock_;
    std::map<std::filesystem::path, Version> known_;
};
