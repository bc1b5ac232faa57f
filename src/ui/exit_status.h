#pragma once

// What scripts branch on, the same in every program; a transfer command exits with its highest
// finish code instead.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
// sysexits' EX_USAGE.
constexpr int kExitUsageError = 64;
