#pragma once

#include <QString>

// The PEM file of CA certificates trusted for HTTPS instead of the system's store: QUELVAR_CA_FILE when
// it is set and not empty, else the build's FIRMWARE_SERVER_CA; empty means the system's store.
QString trustedCaFile();
