// What a device sends back, through each read and exchange that judges it. The first byte picks the
// exchange; the rest is a series of answers, one taken each time the host writes a frame (the first
// also at once): a delay in tens of milliseconds, a length, then that many bytes. A fake clock lets
// every time limit pass at once when the answers run out.
#include "device/link.h"
#include "device/name_query.h"
#include "device/prepare_exchange.h"
#include "device/transfer.h"
#include "support/scripted_line.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace std::chrono_literals;

namespace {

class Answers {
public:
    Answers(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}

    void next(ScriptedLine &line)
    {
        if (at_ + 2 > size_)
            return;
        const double delay = data_[at_] * 0.01;
        const std::size_t length = std::min<std::size_t>(data_[at_ + 1], size_ - at_ - 2);
        line.arriveAt(line.elapsed() + delay, QByteArray(reinterpret_cast<const char *>(data_ + at_ + 2), qsizetype(length)));
        at_ += 2 + length;
    }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

enum class Exchange { SynchronisedRead, RawRead, Upload, Verify, Name, Prepare, Count };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const auto exchange = Exchange(data[0] % int(Exchange::Count));
    FakeClock clock;
    ScriptedLine line(clock);
    Answers answers(data + 1, size - 1);
    answers.next(line);
    line.answerWith([&answers](ScriptedLine &to, const QByteArray &) { answers.next(to); });
    const Link link{line, clock};

    switch (exchange) {
    case Exchange::SynchronisedRead:
        synchronisedRead(link, 15, 2s, clock.now());
        break;
    case Exchange::RawRead:
        rawRead(link, 2s, clock.now());
        break;
    case Exchange::Upload:
    case Exchange::Verify:
        // Three packets, the last one padded.
        runTransfer(link, exchange == Exchange::Upload ? kUploadRules : kVerifyRules, QByteArray(20, '\x5A'),
                    [](int) {});
        break;
    case Exchange::Name:
        queryName(link);
        break;
    case Exchange::Prepare:
        prepareExchange(line, clock, QStringLiteral("fuzz"));
        break;
    case Exchange::Count:
        break;
    }
    return 0;
}
