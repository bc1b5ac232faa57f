#pragma once

#include "firmware/firmware_failure.h"

#include <QString>

// A failed catalogue, download or signature check in the operator's words, chosen by its kind; every
// refusal of what came is one text.
QString serverFailureText(const FirmwareFailure &failure);
