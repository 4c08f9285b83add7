#pragma once
// Serves the simulated line on the pseudo-terminal's master side: gathers request frames (by
// their length, or by the line's silence for a function whose length is unknown), lets the
// device line answer and sends the answer byte by byte at the baud rate, so that a request
// and its answer take as long as they would on a physical line; between two frames the line
// stays silent for 3.5 characters.

#include "DeviceLine.h"

#include <atomic>
#include <cstdint>

namespace mervalo::devsim {

class TLineServer {
public:
    TLineServer(int fd, TDeviceLine &line, int baud, bool pacing, bool verbose);
    // Until stop is set (a signal interrupts the wait).
    void Run(const std::atomic<bool> &stop);

private:
    void Serve(const Bytes &request, std::int64_t firstByteNs);
    void SendAt(const Bytes &frame, std::int64_t startNs);
    void Print(const char *what, const Bytes &frame) const;

    int fd_;
    TDeviceLine &line_;
    bool pacing_;
    bool verbose_;
    std::int64_t charNs_;
    std::int64_t silenceNs_;  // 3.5 characters, at least 1.75 ms above 19200 baud
    std::int64_t lineFreeNs_ = 0;
};

}  // namespace mervalo::devsim
