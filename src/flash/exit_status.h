#pragma once

// What scripts branch on; a transfer command exits with its highest finish code instead.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsageError = 64;
