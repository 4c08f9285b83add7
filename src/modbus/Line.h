#pragma once
// Inside the library only: the serial device, the clock and the transaction engine.

#include "modbus/ModbusRTU.h"

#include <cstddef>
#include <cstdint>

namespace mbrtu {

// Monotonic clock in nanoseconds; HasFineClock() tells whether it is fine enough to time the
// inter-frame gap (otherwise the gap is slept in whole milliseconds).
std::int64_t MonotonicNs();
bool HasFineClock();
inline constexpr std::int64_t kTicksPerSecond = 1000000000;

// Serial device.
int OpenDevice(const char *path);  // -1 when it cannot be opened or is held by someone else
void CloseDevice(int fd);
bool ApplyLine(int fd, int baud);  // raw 8N1 at baud, no flow control
void Purge(int fd);
// Reads and drops what is waiting; gives the count.
std::size_t Drop(int fd);
void ClearLineError(int fd);
// Writes the whole buffer within timeoutMs; 0 when written, else the errno of the failure
// (ETIMEDOUT for the time-out).
int WriteFrame(int fd, const std::uint8_t *data, std::size_t length, int timeoutMs);
// Reads until want bytes came, totalMs passed since the call, or intervalMs passed since the
// last byte. Sets error to the errno when the device failed (EIO for a hang-up), else 0, and
// lastByteNs to when the last byte came (left alone when none came). Gives the bytes read.
std::size_t ReadFrame(int fd, std::uint8_t *buffer, std::size_t want, int totalMs, int intervalMs,
                      int &error, std::int64_t &lastByteNs);

// Gap bookkeeping of a connection.
void RecomputeGap(TMBConnection *h);
void WaitGap(TMBConnection *h);
void StartGap(TMBConnection *h);

// Drops what is waiting on the connection's line and adds it to its discarded count.
std::size_t DropStale(TMBConnection *h);
// A dirty line: the last exchange failed or bytes came that no request asked for. silentSince
// is when the line last carried a byte (or the request left, when nothing came back).
void MarkDirty(TMBConnection *h, std::int64_t silentSince);
// Waits until the line has been silent for the quiet time, and at least one character time
// past the moment it went dirty, dropping and counting what comes; gives up after ten quiet
// times of chatter and leaves the line dirty then.
void WaitQuiet(TMBConnection *h);

// Runs the prepared request of the connection's transaction record to its end and gives
// its AskStatus.
int RunTransaction(TMBConnection *h);

// Validation of one answer against the request (after the CRC check).
int ValidateAnswer(const TMBTransaction &t);

}  // namespace mbrtu
