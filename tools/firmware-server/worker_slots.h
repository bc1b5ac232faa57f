#pragma once

#include <condition_variable>
#include <mutex>

// The requests handled at once. A connection takes a slot only while it computes (parses, answers, steps its
// handshake); while it sleeps on its socket it sets the slot aside, so a client that reads slowly or not at all
// holds its own connection and never a worker.
class WorkerSlots {
public:
    explicit WorkerSlots(int count)
        : free_(count)
    {
    }

    // A slot, waited for when none is free and held for the lease's life unless set aside.
    class Lease {
    public:
        explicit Lease(WorkerSlots &slots);
        ~Lease();
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;

        void setAside();
        // Waits for a free slot again.
        void takeBack();

    private:
        WorkerSlots &slots_;
        bool held_ = false;
    };

private:
    void take();
    void give();

    std::mutex lock_;
    std::condition_variable freed_;
    int free_;
};
