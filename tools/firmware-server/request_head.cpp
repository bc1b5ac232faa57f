#include "firmware-server/request_head.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace {

constexpr int kBadRequest = 400;
constexpr int kBodyTooLarge = 413;
constexpr int kEncodingNotAccepted = 415;
constexpr int kHeaderTooLarge = 431;
constexpr std::string_view kLineEnd = "\r\n";
// The blank line that ends a header. Searching from the previous line's LF also finds the end after a line
// that ends in a bare LF, which the request parser skips rather than refuses.
constexpr std::string_view kHeaderEnd = "\n\r\n";

RequestHead refused(int status, const char *reason)
{
    RequestHead head;
    head.state = RequestHead::State::Refused;
    head.status = status;
    head.reason = reason;
    return head;
}

bool namedAs(std::string_view line, std::string_view name)
{
    return line.size() > name.size() && line[name.size()] == ':'
        && std::equal(name.begin(), name.end(), line.begin(), [](char lower, char given) {
               return std::tolower(static_cast<unsigned char>(given)) == lower;
           });
}

std::string_view trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::optional<std::size_t> decimal(std::string_view text, std::size_t ceiling)
{
    if (text.empty())
        return std::nullopt;
    std::size_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + std::size_t(c - '0');
        // Anything past the ceiling is refused as too large; stopping here keeps the sum from overflowing.
        if (value > ceiling)
            return ceiling + 1;
    }
    return value;
}

bool equalsIgnoringCase(std::string_view text, std::string_view lower)
{
    return text.size() == lower.size()
        && std::equal(lower.begin(), lower.end(), text.begin(),
                      [](char l, char given) { return std::tolower(static_cast<unsigned char>(given)) == l; });
}

std::optional<std::size_t> hexadecimal(std::string_view text, std::size_t ceiling)
{
    if (text.empty())
        return std::nullopt;
    std::size_t value = 0;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        value = value * 16 + std::size_t(c <= '9' ? c - '0' : std::tolower(c) - 'a' + 10);
        if (value > ceiling)
            return ceiling + 1;
    }
    return value;
}

// A chunked body from `start`, framed strictly: each chunk's size in hex digits (an extension after ';' is
// allowed), CRLF, its data and CRLF; then a last chunk of size 0 and CRLF, with no trailer. Whatever the
// request parser would read otherwise is refused here. Its data is bounded like a sized body's, its framing by
// the header's limit, and both are checked as soon as a chunk's size arrives.
RequestHead inspectChunkedBody(std::string_view bytes, std::size_t start, const RequestHeadLimits &limits)
{
    const std::size_t framedLimit = limits.bodyBytes + limits.headerBytes;
    std::size_t data = 0;
    for (std::size_t at = start;;) {
        const std::size_t lineEnd = bytes.find(kLineEnd, at);
        const std::string_view line = bytes.substr(at, lineEnd == std::string_view::npos ? bytes.size() : lineEnd - at);
        if (line.find('\n') != std::string_view::npos)
            return refused(kBadRequest, "bad chunked body");
        const std::size_t sizeEnd = std::min(line.find(';'), line.size());
        if (lineEnd == std::string_view::npos) {
            if (bytes.size() - start > framedLimit)
                return refused(kBodyTooLarge, "request body too large");
            if (sizeEnd < line.size() && !hexadecimal(line.substr(0, sizeEnd), limits.bodyBytes))
                return refused(kBadRequest, "bad chunk size");
            return {};
        }
        const auto size = hexadecimal(line.substr(0, sizeEnd), limits.bodyBytes);
        if (!size)
            return refused(kBadRequest, "bad chunk size");
        data += *size;
        at = lineEnd + kLineEnd.size();
        const std::size_t chunkEnd = at + *size + kLineEnd.size();
        if (data > limits.bodyBytes || chunkEnd - start > framedLimit)
            return refused(kBodyTooLarge, "request body too large");
        if (bytes.size() < chunkEnd)
            return {};
        if (bytes.substr(at + *size, kLineEnd.size()) != kLineEnd)
            return refused(kBadRequest, "bad chunked body");
        at = chunkEnd;
        if (*size == 0) {
            RequestHead head;
            head.state = RequestHead::State::Complete;
            head.length = at;
            return head;
        }
    }
}

}  // namespace

RequestHead inspectRequestHead(std::string_view bytes, const RequestHeadLimits &limits)
{
    const std::size_t end = bytes.substr(0, limits.headerBytes).find(kHeaderEnd);
    if (end == std::string_view::npos) {
        if (bytes.size() >= limits.headerBytes)
            return refused(kHeaderTooLarge, "request header too large");
        return {};
    }
    const std::size_t headerLength = end + kHeaderEnd.size();

    std::size_t lines = 0;
    std::optional<std::size_t> contentLength;
    bool transferEncoding = false;
    std::size_t at = bytes.find('\n') + 1;
    while (at < end + 1) {
        const std::size_t lineEnd = bytes.find('\n', at);
        const std::string_view line = bytes.substr(at, lineEnd - at);
        at = lineEnd + 1;
        if (++lines > limits.headerLines)
            return refused(kHeaderTooLarge, "too many header lines");
        if (namedAs(line, "transfer-encoding")) {
            // The only coding the request parser reads to its end; a second header could name another.
            if (transferEncoding || !equalsIgnoringCase(trimmed(line.substr(line.find(':') + 1)), "chunked"))
                return refused(kBadRequest, "unsupported Transfer-Encoding");
            transferEncoding = true;
        } else if (namedAs(line, "content-encoding")) {
            // The parser would inflate it past every limit here: a few KiB become hundreds of MB.
            return refused(kEncodingNotAccepted, "compressed request body not accepted");
        } else if (namedAs(line, "content-length")) {
            const auto length = decimal(trimmed(line.substr(line.find(':') + 1)), limits.bodyBytes);
            if (!length || (contentLength && *contentLength != *length))
                return refused(kBadRequest, "bad Content-Length");
            contentLength = length;
        }
    }
    // Two ways to find the body's end invite a proxy and this server to split the stream differently.
    if (transferEncoding && contentLength)
        return refused(kBadRequest, "both Content-Length and Transfer-Encoding");
    if (transferEncoding)
        return inspectChunkedBody(bytes, headerLength, limits);
    const std::size_t bodyLength = contentLength.value_or(0);
    if (bodyLength > limits.bodyBytes)
        return refused(kBodyTooLarge, "request body too large");

    RequestHead head;
    head.length = headerLength + bodyLength;
    if (bytes.size() >= head.length)
        head.state = RequestHead::State::Complete;
    return head;
}
