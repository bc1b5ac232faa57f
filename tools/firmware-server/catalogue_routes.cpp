/*
 * Registers the catalogue's HTTP handlers on a server, along with its error text and its log. A
 * handler first checks how the request spells its fields, then parses the type or version, then
 * asks the CatalogueFolder, and answers 400 or 404 with a short reason at the first step that
 * fails. Lists, manifests and roots are sent from memory; images and their signatures are streamed
 * in pieces with an entity tag that lets a cache revalidate. Handlers hold their own copies of the
 * folder and share the tag store and the log lock through shared pointers.
 */
#include "firmware-server/catalogue_routes.h"

#include "firmware-server/entity_tag.h"
#include "firmware-server/query_spelling.h"
#include "firmware-server/sent_file.h"
#include "firmware/adapter_types.h"
#include "firmware/server_api.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string_view>

namespace {

using Json = nlohmann::ordered_json;

constexpr int kBadRequest = 400;
constexpr int kNotModified = 304;
constexpr int kNotFound = 404;
constexpr char kJsonType[] = "application/json";
constexpr char kBinaryType[] = "application/octet-stream";
constexpr char kTextType[] = "text/plain";
constexpr std::size_t kLoggedTextLimit = 200;
// The catalogue changes whenever the vendor publishes; an image or signature changes only under a new name, and
// a cache that keeps one longer asks again with its entity tag.
constexpr char kCatalogueCaching[] = "no-cache";
// Converts to 300 seconds, the unit max-age is given in.
constexpr std::chrono::seconds kFileLifetime = std::chrono::minutes(5);
// A reply holds this much of its file at a time, however large the file.
constexpr std::size_t kSentPiece = 64 * 1024;

void refuse(httplib::Response &response, int status, const char *reason)
{
    // The reason becomes the body, which also keeps the error handler in serveCatalogue from
    // putting its general text there.
    response.status = status;
    response.set_content(std::string(reason) + '\n', kTextType);
}

std::string_view queryOf(const httplib::Request &request)
{
    // Taken from the undecoded target, so the spelling check sees what the client sent:
    // "/x?type=3" gives "type=3". The view points into `request` and must not outlive it.
    const std::size_t mark = request.target.find('?');
    return mark == std::string::npos ? std::string_view() : std::string_view(request.target).substr(mark + 1);
}

// Refuses a request whose query, or form, spells its fields otherwise than the programs do; true when it did.
bool refusedForSpelling(const httplib::Request &request, httplib::Response &response,
                        std::initializer_list<std::string_view> queryNames,
                        std::initializer_list<std::string_view> formNames = {})
{
    std::string problem = querySpellingProblem(queryOf(request), queryNames);
    // Only the start of the content type is compared, so parameters such as a charset may follow.
    // A body of another type is not checked here.
    if (problem.empty() && request.get_header_value("Content-Type").rfind(server_api::kFormContentType, 0) == 0)
        problem = querySpellingProblem(request.body, formNames);
    if (problem.empty())
        return false;
    refuse(response, kBadRequest, problem.c_str());
    return true;
}

std::string jsonText(const Json &json)
{
    // File names need not be valid UTF-8; such bytes go out as U+FFFD rather than failing the request.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Keeps each log entry on one line whatever a client sends.
std::string loggable(const std::string &text)
{
    // Cut before the replacement below, so a huge body costs no more than the limit; a 500-byte
    // text comes out as 200 bytes and "...".
    std::string line = text.substr(0, kLoggedTextLimit);
    // The cast keeps bytes from 0x80 up, so UTF-8 text stays readable in the log unless the cut
    // splits a character.
    for (char &c : line) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    }
    if (text.size() > kLoggedTextLimit)
        line += "...";
    return line;
}

}  // namespace

void serveCatalogue(httplib::Server &server, const CatalogueFolder &folder, std::ostream &log)
{
    // The handlers outlive this call inside the server, so `folder` is captured by value.
    server.Post(server_api::kListPath, [folder](const httplib::Request &request, httplib::Response &response) {
        // Set before any check, so that refusals carry it too.
        response.set_header("Cache-Control", kCatalogueCaching);
        if (refusedForSpelling(request, response, {}, {server_api::kTypeFormField}))
            return;
        // A missing field reads as an empty string, which names no type, so absent and unknown
        // types share one answer.
        const auto type = typeNumberFrom(request.get_param_value(server_api::kTypeFormField));
        if (!type)
            return refuse(response, kBadRequest, "missing or unknown type");
        // Starts as an array so that a type without images answers [] and not null.
        Json names = Json::array();
        for (const std::string &name : folder.firmwareNames(*type))
            names.push_back(name);
        response.set_content(jsonText(names), kJsonType);
    });

    server.Post(server_api::kCurrentPath, [folder](const httplib::Request &request, httplib::Response &response) {
        response.set_header("Cache-Control", kCatalogueCaching);
        if (refusedForSpelling(request, response, {}, {server_api::kTypeFormField}))
            return;
        const auto type = typeNumberFrom(request.get_param_value(server_api::kTypeFormField));
        if (!type)
            return refuse(response, kBadRequest, "missing or unknown type");
        // Stays {} when the type names no current firmware, which is still a successful answer.
        Json current = Json::object();
        if (const auto name = folder.currentFirmware(*type))
            current[adapterTypeText(*type).toStdString()] = *name;
        response.set_content(jsonText(current), kJsonType);
    });

    // One store serves both the image and the signature route; the shared pointer keeps it alive
    // as long as a handler holds it.
    const auto tags = std::make_shared<EntityTags>();
    // Builds a handler for one kind of file: `find` is the CatalogueFolder member that locates it,
    // `what` the text of the 404.
    const auto serveFile = [folder, tags](const char *what, auto find) {
        return [folder, tags, what, find](const httplib::Request &request, httplib::Response &response) {
            if (refusedForSpelling(request, response, {server_api::kTypeQueryField, server_api::kDeviceQueryField,
                                                       server_api::kNameQueryField}))
                return;
            const auto type = typeNumberFrom(request.get_param_value(server_api::kTypeQueryField));
            if (!type)
                return refuse(response, kBadRequest, "missing or unknown type");
            // Tells a missing name from an empty one, which isSafeFirmwareName refuses below.
            if (!request.has_param(server_api::kNameQueryField))
                return refuse(response, kBadRequest, "missing name");
            const std::string name = request.get_param_value(server_api::kNameQueryField);
            // Must come before the lookup, which joins the name into a path unchecked.
            if (!isSafeFirmwareName(name))
                return refuse(response, kBadRequest, "bad name");
            const auto path = (folder.*find)(*type, name);
            // A file that is absent and one that cannot be opened both end as a null pointer, and
            // so as 404.
            const std::shared_ptr<SentFile> file = path ? SentFile::open(*path) : nullptr;
            if (!file)
                return refuse(response, kNotFound, what);
            const std::string tag = tags->of(*path, *file);
            // Both headers are set before the comparison, so a 304 also carries the tag and a
            // fresh lifetime.
            response.set_header("ETag", tag);
            response.set_header("Cache-Control", "public, max-age=" + std::to_string(kFileLifetime.count()));
            if (ifNoneMatchNames(request.get_header_value("If-None-Match"), tag)) {
                response.status = kNotModified;
                return;
            }
            // The library calls the provider after this handler has returned, so the lambda's copy
            // of `file` keeps it open until the reply is done. Each call goes on from the offset
            // reached: with full pieces, 150000 bytes leave as 65536, 65536 and 18928.
            response.set_content_provider(file->size(), kBinaryType,
                                          [file](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
                                              const std::string piece =
                                                  file->piece(offset, std::min(length, kSentPiece));
                                              // An empty piece means no progress, so false ends
                                              // the transfer; otherwise the library would ask for
                                              // the same offset again.
                                              return !piece.empty() && sink.write(piece.data(), piece.size());
                                          });
        };
    };
    server.Get(server_api::kImagePath, serveFile("no such firmware", &CatalogueFolder::imageFile));
    server.Get(server_api::kSignaturePath, serveFile("no signature for this firmware", &CatalogueFolder::signatureFile));

    // The signed catalogue changes with every publication, so a cache must ask each time; a root and its
    // signatures go as one pair, and a 404 past the last root must not be kept, so neither is cached.
    // `parse` reads the one query field; `malformed` refuses a value it does not take.
    const auto serveSignedFile = [folder](const char *field, auto parse, const char *malformed, const char *what,
                                          auto read) {
        // Copies the captured pointers, not the texts, so the strings passed in must live as long
        // as the server; literals do.
        return [=](const httplib::Request &request, httplib::Response &response) {
            response.set_header("Cache-Control", kCatalogueCaching);
            if (refusedForSpelling(request, response, {field}))
                return;
            const std::optional<int> number = parse(request.get_param_value(field));
            if (!number)
                return refuse(response, kBadRequest, malformed);
            // The file is read whole into memory, unlike the streamed images, and `read` picks
            // which one.
            const auto bytes = (folder.*read)(*number);
            if (!bytes)
                return refuse(response, kNotFound, what);
            response.set_content(*bytes, kBinaryType);
        };
    };
    const char *const unknownType = "missing or unknown type";
    server.Get(server_api::kManifestPath, serveSignedFile(server_api::kTypeQueryField, typeNumberFrom, unknownType,
                                                          "no manifest for this type", &CatalogueFolder::manifest));
    server.Get(server_api::kManifestSignaturePath,
               serveSignedFile(server_api::kTypeQueryField, typeNumberFrom, unknownType,
                               "no manifest signature for this type", &CatalogueFolder::manifestSignature));
    const char *const badVersion = "missing or malformed version";
    // The version must be given: an empty value is refused by rootVersionFrom and does not stand
    // for the newest root.
    server.Get(server_api::kRootPath, serveSignedFile(server_api::kVersionQueryField, rootVersionFrom, badVersion,
                                                      "no such root version", &CatalogueFolder::root));
    server.Get(server_api::kRootSignaturePath,
               serveSignedFile(server_api::kVersionQueryField, rootVersionFrom, badVersion,
                               "no signatures for this root version", &CatalogueFolder::rootSignature));

    // Fills in only replies without a body, such as the library's own 404 for an unknown path; the
    // reasons set by refuse stay.
    server.set_error_handler([](const httplib::Request &, httplib::Response &response) {
        if (response.body.empty())
            response.set_content("refused with status " + std::to_string(response.status) + '\n', kTextType);
    });

    auto logLock = std::make_shared<std::mutex>();
    server.set_logger([&log, logLock](const httplib::Request &request, const httplib::Response &response) {
        // Requests are answered on several threads, and an entry is written in several steps; the
        // lock keeps entries from mixing.
        const std::lock_guard<std::mutex> hold(*logLock);
        log << request.method << ' ' << loggable(request.target);
        if (!request.body.empty())
            log << ' ' << loggable(request.body);
        // A streamed reply has an empty body, so its size comes from the length given with the
        // content provider.
        const std::size_t sent = response.body.empty() ? response.content_length_ : response.body.size();
        log << " -> " << response.status << ", " << sent << " bytes" << std::endl;
    });
}
