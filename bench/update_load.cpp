/*
 * Plays many update clients against one server from a single thread with curl's multi interface,
 * and times whole updates. Each client sends its five requests one after another: the end of one
 * request starts the next, and a finished or failed update starts a new one while the quota lasts.
 * The run ends when no request is under way or the time limit has passed, and the collected times
 * are then sorted for the percentiles. Counters and lists need no lock, because curl calls back on
 * the thread that drives it.
 */
#include "update_load.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Must match kPaths and the step numbers tested in startRequest() and replyIsRight(): 0 to 2 are
// forms, 3 the image, 4 the signature.
constexpr int kRequestsPerUpdate = 5;
constexpr long kHttpOk = 200;
// Bounds one wait for network activity, and so how late run() notices its deadline.
constexpr std::chrono::milliseconds kPollLimit{1000};

struct Client {
    CURL *handle = nullptr;
    int step = 0;
    Clock::time_point updateStart;
    std::string body;
};

// curl may deliver a body in several pieces, so they are appended. Returning any other count would
// make curl abort the transfer.
size_t keepBody(char *data, size_t size, size_t count, void *client)
{
    static_cast<Client *>(client)->body.append(data, size * count);
    return size * count;
}

class LoadRun {
public:
    explicit LoadRun(const UpdateLoad &load)
        : load_(load)
        , multi_(curl_multi_init())
        , clients_(std::size_t(load.connections))
    {
    }
    ~LoadRun()
    {
        // Requests cut off by the deadline are still attached here and must be detached before
        // their handles are freed. A handle is null if run() never reached its client.
        for (Client &client : clients_) {
            if (client.handle) {
                curl_multi_remove_handle(multi_, client.handle);
                curl_easy_cleanup(client.handle);
            }
        }
        curl_multi_cleanup(multi_);
    }
    LoadRun(const LoadRun &) = delete;
    LoadRun &operator=(const LoadRun &) = delete;

    LoadFigures run()
    {
        const Clock::time_point start = Clock::now();
        const Clock::time_point deadline = start + load_.limit;
        for (Client &client : clients_) {
            client.handle = curl_easy_init();
            startUpdate(client);
        }
        while (requestsUnderWay_ > 0 && Clock::now() < deadline) {
            int running = 0;
            curl_multi_perform(multi_, &running);
            for (int left = 0; CURLMsg *message = curl_multi_info_read(multi_, &left);) {
                // finishRequest() removes the handle, which invalidates the message, so both
                // values are passed on and the message is not read again.
                if (message->msg == CURLMSG_DONE)
                    finishRequest(message->easy_handle, message->data.result);
            }
            // finishRequest() may have ended the last request; polling then would add up to a
            // second of idle time to the result.
            if (requestsUnderWay_ > 0)
                curl_multi_poll(multi_, nullptr, 0, int(kPollLimit.count()), nullptr);
        }
        LoadFigures figures;
        figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        figures.completedUpdates = int(updateMs_.size());
        figures.failedRequests = failedRequests_;
        figures.firstFailure = firstFailure_;
        std::sort(updateMs_.begin(), updateMs_.end());
        if (!updateMs_.empty()) {
            // With 200 sorted times, these pick index 100 and index 198; with a single time, both
            // pick index 0.
            figures.p50Ms = updateMs_[updateMs_.size() / 2];
            figures.p99Ms = updateMs_[std::min(updateMs_.size() - 1, updateMs_.size() * 99 / 100)];
        }
        return figures;
    }

private:
    void startUpdate(Client &client)
    {
        // Failed updates use up the quota too. A client that gets none stays idle, which lets
        // requestsUnderWay_ fall to zero.
        if (startedUpdates_ >= load_.updates)
            return;
        ++startedUpdates_;
        client.step = 0;
        client.updateStart = Clock::now();
        startRequest(client);
    }

    void startRequest(Client &client)
    {
        static constexpr const char *kPaths[kRequestsPerUpdate] = {"/check_sk", "/check_actual", "/check_sk",
                                                                   "/gets_sk?", "/gets_sig?"};
        static constexpr char kForm[] = "name=3";
        CURL *handle = client.handle;
        // Clears the form of an earlier step, so that the image and signature requests go out as
        // GET.
        curl_easy_reset(handle);
        std::string url = load_.baseUrl + kPaths[client.step];
        const bool isForm = client.step < 3;
        if (!isForm)
            url += load_.imageQuery;
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        if (isForm) {
            // The size must be set before COPYPOSTFIELDS, which copies that many bytes: 6 here,
            // without the terminating zero.
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, long(sizeof(kForm) - 1));
            curl_easy_setopt(handle, CURLOPT_COPYPOSTFIELDS, kForm);
        }
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(handle, CURLOPT_TIMEOUT, long(load_.limit.count()));
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, keepBody);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &client);
        curl_easy_setopt(handle, CURLOPT_PRIVATE, &client);
        if (!load_.caFile.empty())
            curl_easy_setopt(handle, CURLOPT_CAINFO, load_.caFile.c_str());
        client.body.clear();
        curl_multi_add_handle(multi_, handle);
        ++requestsUnderWay_;
    }

    bool replyIsRight(const Client &client, CURLcode result) const
    {
        long status = 0;
        curl_easy_getinfo(client.handle, CURLINFO_RESPONSE_CODE, &status);
        if (result != CURLE_OK || status != kHttpOk)
            return false;
        if (client.step == 3)
            return client.body.size() == load_.imageSize;
        if (client.step == 4)
            return client.body.size() == load_.signatureSize;
        return !client.body.empty();
    }

    void finishRequest(CURL *handle, CURLcode result)
    {
        Client *client = nullptr;
        curl_easy_getinfo(handle, CURLINFO_PRIVATE, &client);
        // A handle has to leave the multi handle before startRequest() can add it again.
        curl_multi_remove_handle(multi_, handle);
        --requestsUnderWay_;
        if (!replyIsRight(*client, result)) {
            if (failedRequests_++ == 0)
                firstFailure_ = curl_easy_strerror(result);
            return startUpdate(*client);
        }
        if (++client->step < kRequestsPerUpdate)
            return startRequest(*client);
        updateMs_.push_back(std::chrono::duration<double, std::milli>(Clock::now() - client->updateStart).count());
        startUpdate(*client);
    }

    const UpdateLoad &load_;
    CURLM *multi_;
    // Sized once and never resized, since curl holds pointers to the elements.
    std::vector<Client> clients_;
    int startedUpdates_ = 0;
    int failedRequests_ = 0;
    int requestsUnderWay_ = 0;
    std::string firstFailure_;
    std::vector<double> updateMs_;
};

}  // namespace

LoadFigures runUpdateLoad(const UpdateLoad &load)
{
    return LoadRun(load).run();
}
