#include "graceful_stop.h"

#include "guarded_server.h"

#ifdef _WIN32

#include <atomic>

namespace {

std::atomic<GuardedServer *> stoppableServer{nullptr};

// Runs on a thread of its own that the system starts for Ctrl+C or the console closing.
BOOL WINAPI stopOnConsoleEvent(DWORD)
{
    if (GuardedServer *server = stoppableServer.load())
        server->stopAccepting();
    return TRUE;
}

}  // namespace

void holdStopSignals() {}

bool serveUntilStopped(GuardedServer &server)
{
    stoppableServer = &server;
    SetConsoleCtrlHandler(stopOnConsoleEvent, TRUE);
    return server.listen_after_bind() || server.stopRequested();
}

#else

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>

namespace {

// Sent by the serving thread to wake the main thread when the server ended on its own.
constexpr int kServingEnded = SIGUSR1;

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

bool serveUntilStopped(GuardedServer &server)
{
    bool served = false;
    const pthread_t mainThread = pthread_self();
    std::thread serving([&server, &served, mainThread] {
        served = server.listen_after_bind();
        pthread_kill(mainThread, kServingEnded);
    });

    const sigset_t signals = heldSignals();
    int signal = 0;
    sigwait(&signals, &signal);
    if (signal != kServingEnded) {
        server.stopAccepting();
        std::fprintf(stderr, "firmware-server: stopping: no new connections, answering every request accepted\n");
    }
    serving.join();
    return served || server.stopRequested();
}

#endif
