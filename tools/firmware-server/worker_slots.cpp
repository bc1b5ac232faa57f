/*
 * Counts free slots under one mutex. A lease takes one when built, may set it aside and take it
 * back, and returns what it holds when destroyed.
 */
#include "firmware-server/worker_slots.h"

WorkerSlots::Lease::Lease(WorkerSlots &slots)
    : slots_(slots)
{
    takeBack();
}

WorkerSlots::Lease::~Lease()
{
    setAside();
}

void WorkerSlots::Lease::setAside()
{
    // Without this check, the destructor after setAside() would give the slot twice.
    if (held_)
        slots_.give();
    held_ = false;
}

void WorkerSlots::Lease::takeBack()
{
    if (!held_)
        slots_.take();
    held_ = true;
}

void WorkerSlots::take()
{
    std::unique_lock<std::mutex> hold(lock_);
    freed_.wait(hold, [this] { return free_ > 0; });
    --free_;
}

void WorkerSlots::give()
{
    const std::lock_guard<std::mutex> hold(lock_);
    ++free_;
    freed_.notify_one();
}
