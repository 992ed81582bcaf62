// How long the launcher waits for each child: six minutes.
#pragma once

// The test launcher with a short limit (to prove the time-out path without waiting six minutes)
// defines SETUP_WAIT_LIMIT_MS itself; every other build takes this one. tests/artifact_check.py
// reads the figure from here.
#ifndef SETUP_WAIT_LIMIT_MS
#define SETUP_WAIT_LIMIT_MS 360000
#endif
constexpr unsigned long kWaitLimitMs = SETUP_WAIT_LIMIT_MS;
