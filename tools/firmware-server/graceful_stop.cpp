/*
 * Turns stop signals into an orderly end: they are blocked in every thread started later, and the
 * main thread collects them with sigwait while another thread serves. The serving thread signals
 * back when it ends, so that one wait covers both outcomes.
 */
#include "firmware-server/graceful_stop.h"

#include "firmware-server/guarded_server.h"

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
    // `served` is written by the other thread and may be read only after this join.
    serving.join();
    return served || server.stopRequested();
}
