// What the local servers' programs share: reading a numeric option and waiting for SIGINT or
// SIGTERM on the main thread.
#pragma once

namespace localserver {

// A whole number from 0 to 1,000,000 (ports, counts); false for anything else.
bool readNumber(const char* text, int& out);

// Blocks SIGINT and SIGTERM for the whole process (make it before any listener thread exists,
// so that only this thread receives them); `wait` returns the one that came.
class StopSignals {
public:
    StopSignals();
    int wait();
};

}  // namespace localserver
