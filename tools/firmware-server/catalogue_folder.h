#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The catalogue on disk: ROOT/<type number>/<firmware name>.bin is an image, <firmware name>.bin.minisig
// beside it its signature, and the first line of ROOT/<type number>/current names the current firmware.
class CatalogueFolder {
public:
    explicit CatalogueFolder(std::filesystem::path root);

    // Sorted; empty when the type has no folder.
    std::vector<std::string> firmwareNames(int typeNumber) const;
    std::optional<std::string> currentFirmware(int typeNumber) const;
    // The image's bytes; none when the type has no such image. The name must have passed isSafeFirmwareName.
    std::optional<std::string> image(int typeNumber, const std::string &firmwareName) const;
    // The image's minisign signature, <firmware name>.bin.minisig beside it; none when there is none.
    std::optional<std::string> signature(int typeNumber, const std::string &firmwareName) const;
    // The type's signed catalogue, ROOT/<type number>/manifest.json, and its .minisig; none when absent.
    std::optional<std::string> manifest(int typeNumber) const;
    std::optional<std::string> manifestSignature(int typeNumber) const;
    // Version N of the vendor's root, ROOT/root/N.root.json, and its .minisig; none when absent.
    std::optional<std::string> root(int version) const;
    std::optional<std::string> rootSignature(int version) const;
    // Where those are, when they are files.
    std::optional<std::filesystem::path> imageFile(int typeNumber, const std::string &firmwareName) const;
    std::optional<std::filesystem::path> signatureFile(int typeNumber, const std::string &firmwareName) const;

private:
    std::filesystem::path typeFolder(int typeNumber) const;
    static std::optional<std::filesystem::path> regularFile(std::filesystem::path path);
    static std::optional<std::string> fileBytes(const std::optional<std::filesystem::path> &path);

    std::filesystem::path root_;
};

// A type number travels as text; only "1" to "6" name a type.
std::optional<int> typeNumberFrom(const std::string &text);

// A root version travels as text; only a decimal number from 1, without leading zeros, names one.
std::optional<int> rootVersionFrom(const std::string &text);

// False for a name that could leave its type's folder or that some system cannot store: empty, holding "..",
// a control character or a character Windows forbids in file names (':' would name a drive or a stream).
bool isSafeFirmwareName(const std::string &name);
