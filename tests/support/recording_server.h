/*
 * Serves a fixed set of paths over HTTP and answers each from a table of replies that a test can
 * change while the server runs. A request is recorded first, then its reply is copied out of the
 * table, and the chosen delivery decides how the body is sent. One mutex guards the table, the
 * record and the stop flag, as handlers run on the server's threads. Paths not given to the
 * constructor have no handler.
 */
#pragma once

#include "support/server_thread.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// A stand-in firmware server that answers each path with a scripted reply and remembers what it received.
class RecordingServer {
public:
    enum class Delivery {
        Whole,
        CutShort,         // announces the whole body, sends a part, then drops the connection
        Trickle,          // the body in small pieces with pauses in between
        StallAfterStart,  // the first piece, then nothing until the server is stopped
        Drip,             // one byte every kDripPause, far below any stall limit, until the body is done
    };

    struct Received {
        QString method;
        QString target;  // path and query exactly as they arrived
        QByteArray body;
        QByteArray contentType;
        // Empty when the request has no such field.
        QString nameParameter;  // the name field as the server decoded it
    };

    static constexpr std::chrono::milliseconds kTricklePause{300};
    static constexpr int kTricklePieces = 6;
    static constexpr std::chrono::milliseconds kDripPause{100};

    explicit RecordingServer(const QStringList &paths)
    {
        for (const QString &path : paths) {
            server_.Get(path.toStdString(), [this](const auto &request, auto &response) { answer(request, response); });
            server_.Post(path.toStdString(), [this](const auto &request, auto &response) { answer(request, response); });
        }
        // Started only after the handlers are registered, so no request can arrive before them.
        thread_ = std::make_unique<ServerThread>(server_);
    }
    // A stalled reply waits without a time limit, so the flag and the wake-up must come before
    // stop(). Setting the flag under the mutex keeps a handler from missing the wake-up between
    // its check and its sleep.
    ~RecordingServer()
    {
        {
            const std::lock_guard<std::mutex> hold(mutex_);
            stopping_ = true;
        }
        stopped_.notify_all();
        thread_->stop();
    }

    QString url() const { return thread_->url(); }

    // Replaces any earlier reply for the path. It stays in force for every later request until it
    // is replaced.
    void script(const QString &path, int status, const QByteArray &body,
                const QByteArray &contentType = "application/json", Delivery delivery = Delivery::Whole)
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        replies_[path] = Reply{status, body, contentType, delivery, {}};
    }

    void redirect(const QString &path, const QByteArray &location)
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        replies_[path] = Reply{302, {}, "text/plain", Delivery::Whole, location};
    }

    // Returns a copy, since handlers may append while the caller reads it.
    QList<Received> received() const
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        return received_;
    }

private:
    struct Reply {
        int status = 200;
        QByteArray body;
        QByteArray contentType;
        Delivery delivery = Delivery::Whole;
        QByteArray location;
    };

    void answer(const httplib::Request &request, httplib::Response &response)
    {
        // Copied under the lock, which is then released: the body providers below take the same
        // non-recursive mutex. They run after this function has returned, so they capture the body
        // by value.
        Reply reply;
        {
            const std::lock_guard<std::mutex> hold(mutex_);
            received_ << Received{QString::fromStdString(request.method), QString::fromStdString(request.target),
                                  QByteArray::fromStdString(request.body),
                                  QByteArray::fromStdString(request.get_header_value("Content-Type")),
                                  QString::fromStdString(request.get_param_value("name"))};
            // Looked up without the query. A path with no script yet gets the defaults, status 200
            // and an empty body.
            reply = replies_.value(QString::fromStdString(request.path));
        }
        response.status = reply.status;
        if (!reply.location.isEmpty())
            response.set_header("Location", reply.location.toStdString());
        const std::string type = reply.contentType.toStdString();
        const std::string body = reply.body.toStdString();
        switch (reply.delivery) {
        case Delivery::Whole:
            response.set_content(body, type);
            break;
        case Delivery::CutShort:
            // A 10-byte body is announced as 10 bytes, 5 are sent, and returning false ends the
            // connection.
            response.set_content_provider(body.size(), type, [body](size_t, size_t, httplib::DataSink &sink) {
                sink.write(body.data(), body.size() / 2);
                return false;
            });
            break;
        case Delivery::Trickle:
            response.set_chunked_content_provider(type, [body](size_t offset, httplib::DataSink &sink) {
                if (offset > 0)
                    std::this_thread::sleep_for(kTricklePause);
                // The added 1 keeps a piece from being empty when the body has fewer than 6 bytes.
                // For 100 bytes a piece is 17: five of them make 85, the sixth carries 15, and the
                // five pauses take 1.5 seconds.
                const size_t piece = body.size() / kTricklePieces + 1;
                sink.write(body.data() + offset, std::min(piece, body.size() - offset));
                if (offset + piece >= body.size())
                    sink.done();
                return true;
            });
            break;
        case Delivery::Drip:
            response.set_chunked_content_provider(type, [this, body](size_t offset, httplib::DataSink &sink) {
                std::unique_lock<std::mutex> hold(mutex_);
                // The pause doubles as a check for shutdown. The first byte goes at once, so 50
                // bytes take about 4.9 seconds.
                if (offset > 0 && stopped_.wait_for(hold, kDripPause, [this] { return stopping_; }))
                    return false;
                // Unlocked before writing, so a slow client cannot block received() or other
                // requests.
                hold.unlock();
                if (!sink.write(body.data() + offset, 1))
                    return false;
                if (offset + 1 >= body.size())
                    sink.done();
                return true;
            });
            break;
        case Delivery::StallAfterStart:
            response.set_chunked_content_provider(type, [this, body](size_t, httplib::DataSink &sink) {
                sink.write(body.data(), 1);
                std::unique_lock<std::mutex> hold(mutex_);
                // Waiting releases the mutex, so other requests are still answered during the
                // stall.
                stopped_.wait(hold, [this] { return stopping_; });
                return false;
            });
            break;
        }
    }

    httplib::Server server_;
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    QMap<QString, Reply> replies_;
    QList<Received> received_;
    std::unique_ptr<ServerThread> thread_;
};
