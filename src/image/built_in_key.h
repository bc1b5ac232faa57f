#pragma once

#include <QString>

// The minisign public key images must be signed with (the base64 line of a minisign.pub file); empty
// when the build has none, and then images are taken as they come.
QString builtInPublicKey();
