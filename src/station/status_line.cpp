#include "station/status_line.h"

#include "station/station_texts.h"


namespace {

using State = StationController::State;

QString stepText(StationController::Step step)
{
    switch (step) {
    case StationController::Step::List:
        return station_text::kStatusCatalogue;
    case StationController::Step::Download:
        return station_text::kStatusDownloading;
    case StationController::Step::DownloadSigned:
        return station_text::kStatusDownloadingSigned;
    }
    return {};
}

QString idleText(const StationStatus &status)
{
    if (status.served)
        return station_text::kStatusStopped;
    return status.catalogue == StationStatus::Catalogue::Loading ? station_text::kStatusCatalogue
                                                                 : station_text::kStatusIdle;
}

}  // namespace

StatusLine statusLine(const StationStatus &status)
{
    const bool idle = status.state == State::Idle;
    if (idle && !status.startFailure.isEmpty()) {
        return {status.retrying ? station_text::kStatusRetrying.arg(status.startFailure).arg(kLockedRetryEvery.count())
                                : status.startFailure,
                true};
    }
    if (!status.reportFailure.isEmpty())
        return {station_text::kReportFailed.arg(status.reportFailure), true};
    if (idle && status.catalogue == StationStatus::Catalogue::Failed && !status.catalogueFailure.isEmpty())
        return {status.catalogueFailure, true};
    switch (status.state) {
    case State::Idle:
        return {idleText(status), false};
    case State::Preparing:
        return {stepText(status.step), false};
    case State::Watching:
        return {station_text::kStatusWatching.arg(status.firmware), false};
    case State::Stopping:
        return {station_text::kStatusStopping, false};
    }
    return {};
}
