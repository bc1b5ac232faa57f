#include "firmware-server/graceful_stop.h"

#include <httplib.h>

#ifdef _WIN32

#include <atomic>

namespace {

std::atomic<httplib::Server *> stoppableServer{nullptr};

// Runs on a thread of its own that the system starts for Ctrl+C or the console closing.
BOOL WINAPI stopOnConsoleEvent(DWORD)
{
    if (httplib::Server *server = stoppableServer.load())
        server->stop();
    return TRUE;
}

}  // namespace

void holdStopSignals() {}

bool serveUntilStopped(httplib::Server &server)
{
    stoppableServer = &server;
    SetConsoleCtrlHandler(stopOnConsoleEvent, TRUE);
    return server.listen_after_bind();
}

#else

#include <chrono>
#include <csignal>
#include <cstdio>
#include <future>
#include <pthread.h>
#include <thread>

namespace {

// Sent by the serving thread to wake the main thread when the server ended on its own.
constexpr int kServingEnded = SIGUSR1;
// A stop request that comes before the accept loop has started is lost; it is made again this often.
constexpr std::chrono::milliseconds kStopRetry{100};

sigset_t heldSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, kServingEnded);
    return signals;
}

}  // namespace

void holdStopSignals()
{
    const sigset_t signals = heldSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

bool serveUntilStopped(httplib::Server &server)
{
    std::promise<bool> servedPromise;
    std::future<bool> served = servedPromise.get_future();
    const pthread_t mainThread = pthread_self();
    std::thread serving([&server, &servedPromise, mainThread] {
        servedPromise.set_value(server.listen_after_bind());
        pthread_kill(mainThread, kServingEnded);
    });

    const sigset_t signals = heldSignals();
    int signal = 0;
    sigwait(&signals, &signal);
    if (signal != kServingEnded) {
        bool stopped = false;
        do {
            if (!stopped && server.is_running()) {
                server.stop();
                stopped = true;
                std::fprintf(stderr, "firmware-server: stopping: no new connections, finishing the requests under "
                                     "way\n");
            }
        } while (served.wait_for(kStopRetry) == std::future_status::timeout);
    }
    serving.join();
    return served.get();
}

#endif
