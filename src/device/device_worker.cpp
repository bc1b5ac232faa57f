#include "device_worker.h"

DeviceWorker::DeviceWorker(QObject *parent)
    : QObject(parent), makeLine_(makeSystemSerialLine), clock_(&systemClock())
{
}

void DeviceWorker::useLine(LineFactory makeLine, const Clock &clock)
{
    makeLine_ = std::move(makeLine);
    clock_ = &clock;
}

void DeviceWorker::requestStop()
{
    stop_ = true;
}
