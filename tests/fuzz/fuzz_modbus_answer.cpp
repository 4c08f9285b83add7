// The Modbus master's answer check on arbitrary answers, through the library's C interface
// over a pseudo-terminal that stands in for the line. The first input byte picks the request
// (low two bits) and whether the harness appends the answer's correct CRC (bit 7), so the
// checks behind the CRC are reached; the rest is the answer the device gives.
#include "modbus/ModbusRTU.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <poll.h>
#include <pty.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

int gMaster = -1;
TMBConnection *gLine = nullptr;

void WriteAll(int fd, const std::uint8_t *p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w <= 0) return;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

// Waits for the request, then gives the answer.
void Device(std::vector<std::uint8_t> answer) {
    pollfd p{gMaster, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) return;
    std::uint8_t request[MB_FRAME_SIZE];
    if (::read(gMaster, request, sizeof request) <= 0) return;
    WriteAll(gMaster, answer.data(), answer.size());
}

void Drain() {
    std::uint8_t sink[MB_FRAME_SIZE];
    pollfd p{gMaster, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0 && ::read(gMaster, sink, sizeof sink) > 0) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    int slave = -1;
    char name[256] = {};
    if (::openpty(&gMaster, &slave, name, nullptr, nullptr) != 0) std::abort();
    // The slave stays open here too, so the master never sees a hang-up between inputs.
    if (openMBmaster(&gLine, name) != 1) std::abort();
    setMBspeed(gLine, 115200);
    setMBtimeouts(gLine, 20);
    setMBnoRetry(gLine, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0 || size > MB_FRAME_SIZE) return 0;
    std::vector<std::uint8_t> answer(data + 1, data + size);
    if ((data[0] & 0x80) != 0) {
        const std::uint16_t crc = calcCRC(answer.data(), static_cast<int>(answer.size()));
        answer.push_back(static_cast<std::uint8_t>(crc & 0xFF));
        answer.push_back(static_cast<std::uint8_t>(crc >> 8));
    }
    Drain();
    std::thread device(Device, std::move(answer));
    std::uint16_t registers[MB_MAX_READ_REGISTERS] = {};
    std::uint8_t id[MB_REPORT_ID_SIZE] = {};
    const std::uint16_t values[3] = {1, 2, 3};
    switch (data[0] & 3) {
    case 0: readHRs(gLine, 1, 32, 2, registers); break;
    case 1: writeHRs(gLine, 1, 32, 1, values); break;
    case 2: writeHRs(gLine, 1, 32, 3, values); break;
    default:
        if (readReportSlaveID(gLine, 1, id) == mbASK_done) analizeReportSlaveID(id);
        break;
    }
    getLastExceptionCode(gLine);
    device.join();
    return 0;
}
