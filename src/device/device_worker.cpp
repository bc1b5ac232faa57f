/*
 * Gives device workers their default serial line and clock, and their stop flag.
 */
#include "device/device_worker.h"

#include "device/trace.h"

DeviceWorker::DeviceWorker(QObject *parent)
    : QObject(parent), traceLine(trace), makeLine_(makeSystemSerialLine), clock_(&systemClock())
{
}

void DeviceWorker::useLine(LineFactory makeLine, const Clock &clock)
{
    makeLine_ = std::move(makeLine);
    // Only the address is kept, so the clock must outlive the worker's use of it.
    clock_ = &clock;
}

void DeviceWorker::requestStop()
{
    stop_ = true;
}
