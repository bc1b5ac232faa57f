// The type and name fields of a request to the firmware server: the type text, a line end, then the
// name. Whatever a client sends, a name that passes the check must name a file of the type's own folder.
#include "firmware-server/catalogue_folder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A catalogue with one image and its signature, and files beside and above the type's folder that
// no request may reach.
const fs::path &catalogueRoot()
{
    static const fs::path root = [] {
        const fs::path made = fs::temp_directory_path() / ("server_request_fuzz." + std::to_string(::getpid()));
        fs::create_directories(made / "1");
        fs::create_directories(made / "2");
        std::ofstream(made / "1" / "a.bin") << "image";
        std::ofstream(made / "1" / "a.bin.minisig") << "signature";
        std::ofstream(made / "1" / "current") << "a\n";
        std::ofstream(made / "2" / "b.bin") << "other type";
        std::ofstream(made / "outside.bin") << "outside";
        std::atexit([] { fs::remove_all(catalogueRoot()); });
        return made;
    }();
    return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);
    const std::size_t lineEnd = input.find('\n');
    const std::string typeText = input.substr(0, lineEnd);
    const std::string name = lineEnd == std::string::npos ? std::string() : input.substr(lineEnd + 1);

    const auto type = typeNumberFrom(typeText);
    if (!type || !isSafeFirmwareName(name))
        return 0;
    const fs::path typeFolder = catalogueRoot() / std::to_string(*type);
    if ((typeFolder / (name + ".bin")).lexically_normal().parent_path() != typeFolder.lexically_normal())
        std::abort();

    const CatalogueFolder folder(catalogueRoot());
    const auto image = folder.image(*type, name);
    const auto signature = folder.signature(*type, name);
    if ((image && *image != "image" && *image != "other type") || (signature && *signature != "signature"))
        std::abort();
    return 0;
}
