/*
 * Maps type numbers, firmware names and root versions to paths under one catalogue folder and
 * reads what is there. Lookups build a path, pass it through regularFile and, where bytes are
 * wanted, fileBytes, so an absent file comes out as an empty optional and not as an exception.
 * Nothing is cached: each call looks at the disk again. The free functions at the end turn request
 * text into numbers and vet names, and must run before a lookup uses that text.
 */
#include "firmware-server/catalogue_folder.h"

#include "firmware/adapter_types.h"
#include "image/catalogue_layout.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace {

using namespace catalogue_layout;

// sizeof counts the terminating null, hence the - 1; kImageSuffix must stay an array, as a
// pointer's size would be wrong here.
constexpr std::size_t kImageSuffixLength = sizeof(kImageSuffix) - 1;
// Besides the control characters; one rule on every system, so a catalogue means the same wherever it is served.
constexpr char kForbiddenNameCharacters[] = "<>:\"/\\|?*";

bool endsWith(const std::string &text, const std::string &suffix)
{
    // The length is compared first, because the unsigned subtraction would wrap for a text shorter
    // than the suffix.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

CatalogueFolder::CatalogueFolder(std::filesystem::path root)
    : root_(std::move(root))
{
}

std::vector<std::string> CatalogueFolder::firmwareNames(int typeNumber) const
{
    std::vector<std::string> names;
    std::error_code error;
    // A missing folder sets `error` instead of throwing, so the loop never runs and the list is
    // empty.
    for (std::filesystem::directory_iterator entry(typeFolder(typeNumber), error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string fileName = entry->path().filename().string();
        // The strict > skips a file named only by the suffix. With the suffix .bin, "v2.bin" gives
        // "v2", while "v2.bin.minisig" does not end in it and is left out.
        if (fileName.size() > kImageSuffixLength && endsWith(fileName, kImageSuffix) && entry->is_regular_file(error))
            names.push_back(fileName.substr(0, fileName.size() - kImageSuffixLength));
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> CatalogueFolder::currentFirmware(int typeNumber) const
{
    std::ifstream file(typeFolder(typeNumber) / kCurrentFileName);
    std::string name;
    // None when the file is missing or empty; a blank first line gives an empty name instead. The
    // name is not compared with the images present.
    if (!std::getline(file, name))
        return std::nullopt;
    // Text mode keeps the '\r' of a CRLF line on POSIX systems, and it would become part of the
    // name.
    if (!name.empty() && name.back() == '\r')
        name.pop_back();
    return name;
}

std::optional<std::string> CatalogueFolder::image(int typeNumber, const std::string &firmwareName) const
{
    return fileBytes(imageFile(typeNumber, firmwareName));
}

std::optional<std::string> CatalogueFolder::signature(int typeNumber, const std::string &firmwareName) const
{
    return fileBytes(signatureFile(typeNumber, firmwareName));
}

std::optional<std::string> CatalogueFolder::manifest(int typeNumber) const
{
    return fileBytes(regularFile(typeFolder(typeNumber) / kManifestFileName));
}

std::optional<std::string> CatalogueFolder::manifestSignature(int typeNumber) const
{
    return fileBytes(regularFile(typeFolder(typeNumber) / (std::string(kManifestFileName) + kSignatureSuffix)));
}

std::optional<std::filesystem::path> CatalogueFolder::imageFile(int typeNumber, const std::string &firmwareName) const
{
    // The name goes into the path as it is, so it must have passed isSafeFirmwareName.
    return regularFile(typeFolder(typeNumber) / (firmwareName + kImageSuffix));
}

std::optional<std::filesystem::path> CatalogueFolder::signatureFile(int typeNumber,
                                                                    const std::string &firmwareName) const
{
    return regularFile(typeFolder(typeNumber) / (firmwareName + kImageSuffix + kSignatureSuffix));
}

std::optional<std::filesystem::path> CatalogueFolder::regularFile(std::filesystem::path path)
{
    std::error_code error;
    // Follows symbolic links; a folder or a failed query counts as no file.
    if (!std::filesystem::is_regular_file(path, error))
        return std::nullopt;
    return path;
}

std::optional<std::string> CatalogueFolder::fileBytes(const std::optional<std::filesystem::path> &path)
{
    if (!path)
        return std::nullopt;
    // Binary mode keeps every byte as stored, which a signature over the file depends on.
    std::ifstream file(*path, std::ios::binary);
    if (!file)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::filesystem::path CatalogueFolder::typeFolder(int typeNumber) const
{
    return root_ / std::to_string(typeNumber);
}

std::optional<std::string> CatalogueFolder::root(int version) const
{
    return fileBytes(regularFile(root_ / kRootFolderName / (std::to_string(version) + kRootSuffix)));
}

std::optional<std::string> CatalogueFolder::rootSignature(int version) const
{
    return fileBytes(regularFile(root_ / kRootFolderName / (std::to_string(version) + kRootSuffix + kSignatureSuffix)));
}

std::optional<int> rootVersionFrom(const std::string &text)
{
    // Nine digits reach at most 999999999, below the 2147483647 of a 32-bit int, so std::stoi
    // cannot overflow.
    constexpr std::size_t kLongestVersion = 9;
    if (text.empty() || text.size() > kLongestVersion || text[0] == '0'
        || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoi(text);
}

std::optional<int> typeNumberFrom(const std::string &text)
{
    for (int number = 1; isTypeNumber(number); ++number) {
        // Comparing with the number's own spelling refuses "01", "+1" and " 1" without any
        // parsing.
        if (text == std::to_string(number))
            return number;
    }
    return std::nullopt;
}

bool isSafeFirmwareName(const std::string &name)
{
    const auto forbidden = [](char c) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and every
        // non-ASCII name would be refused.
        return static_cast<unsigned char>(c) < 0x20 || std::strchr(kForbiddenNameCharacters, c) != nullptr;
    };
    // Two dots in a row are refused anywhere, as in "a..b"; single dots pass, as in "v1.2".
    return !name.empty() && std::none_of(name.begin(), name.end(), forbidden) && name.find("..") == std::string::npos;
}
