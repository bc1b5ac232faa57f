#include "ui/catalogue_refresh.h"

#include "firmware/adapter_types.h"

CatalogueRefresh::CatalogueRefresh(QString serverUrl, TrustedRoots trust, const std::atomic_bool *stop,
                                   QObject *parent)
    : QObject(parent), serverUrl_(std::move(serverUrl)), trust_(std::move(trust)), stop_(stop)
{
}

void CatalogueRefresh::request(int typeNumber)
{
    if (stop_->load())
        return;
    const int request = ++requests_;
    threads_.run(
        [url = serverUrl_, trust = trust_, typeNumber, stop = stop_] {
            RequestLimits limits;
            limits.stop = stop;
            return fetchCatalogue(url, typeNumber, adapterTypeText(typeNumber), limits, trust);
        },
        [this, request, typeNumber](const Catalogue &catalogue) {
            if (request == requests_ && !stop_->load())
                emit loaded(typeNumber, catalogue, request > requestsBeforeOperation_);
        });
}
