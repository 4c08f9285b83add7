#pragma once
// libmodbus 3.1.6 as the device on the master side of a pseudo-terminal. The peer frames the
// requests itself and lets libmodbus build each answer (modbus_reply): libmodbus's own
// receive loop would take a frame that follows a request for another address as that
// device's answer, and it refuses addresses above 247.

#include "modbus/PtyPeer.h"

#include <modbus.h>

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace mbtest {

class LibmodbusPeer {
public:
    // Holding registers 0..registers-1 hold 0x1000 + their number.
    LibmodbusPeer(int fd, std::initializer_list<int> addresses, int registers = 200)
        : addresses_(addresses) {
        ctx_ = modbus_new_rtu("/dev/null", 9600, 'N', 8, 1);
        map_ = modbus_mapping_new(0, 0, registers, 0);
        if (!ctx_ || !map_) throw std::runtime_error("libmodbus set-up failed");
        modbus_set_socket(ctx_, fd);
        for (int i = 0; i < registers; ++i) map_->tab_registers[i] = static_cast<std::uint16_t>(0x1000 + i);
        peer_ = std::make_unique<Peer>(fd, [this](Peer &, const Bytes &req, int) {
            if (!addresses_.count(req[0])) return;  // another device's request: stay silent
            // A slow device works on one request at a time: the ones sent meanwhile wait.
            if (const int ms = delayMs_) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            std::lock_guard lock(mutex_);
            modbus_reply(ctx_, req.data(), static_cast<int>(req.size()), map_);
        });
    }
    ~LibmodbusPeer() {
        peer_.reset();
        modbus_set_socket(ctx_, -1);
        modbus_mapping_free(map_);
        modbus_free(ctx_);
    }

    std::uint16_t Register(int i) {
        std::lock_guard lock(mutex_);
        return map_->tab_registers[i];
    }
    Peer &Frames() { return *peer_; }
    // Every answer from now on leaves this long after its request was taken.
    void SetAnswerDelay(int ms) { delayMs_ = ms; }

private:
    std::set<int> addresses_;
    modbus_t *ctx_ = nullptr;
    modbus_mapping_t *map_ = nullptr;
    std::mutex mutex_;
    std::atomic<int> delayMs_{0};
    std::unique_ptr<Peer> peer_;
};

}  // namespace mbtest
