// The byte the tests fill a buffer with before a call, so that a write past what the call may
// touch shows.
#pragma once

constexpr char kUnwritten = '#';
