#pragma once

#include <QString>

// The minisign public key images must be signed with (the base64 line of a minisign.pub file); empty
// when the build has none, and then images are taken as they come.
QString builtInPublicKey();

// The PEM file of CA certificates trusted for HTTPS instead of the system's store: QUELVAR_CA_FILE when
// it is set and not empty, else the build's FIRMWARE_SERVER_CA; empty means the system's store.
QString trustedCaFile();
