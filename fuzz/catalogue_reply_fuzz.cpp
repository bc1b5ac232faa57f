// A catalogue reply as the client gets it: the Content-Type value, a line end, then the body. The body
// goes through charset decoding and, when that succeeds, through both JSON readers.
#include "firmware/adapter_types.h"
#include "firmware/catalogue_json.h"
#include "firmware/reply_charset.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype lineEnd = input.indexOf('\n');
    const QByteArray contentType = lineEnd < 0 ? QByteArray() : input.left(lineEnd);
    const QByteArray body = lineEnd < 0 ? input : input.mid(lineEnd + 1);

    const Utf8Text text = bodyAsUtf8(body, contentType);
    if (!text.error.isEmpty())
        return 0;
    firmwareListFromJson(text.utf8);
    for (int type = 1; isTypeNumber(type); ++type)
        currentFirmwareFromJson(text.utf8, adapterTypeText(type));
    return 0;
}
