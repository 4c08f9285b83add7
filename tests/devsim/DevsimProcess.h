#pragma once
// The real mervalo_devsim program started by a test on a link inside a temporary folder, and
// a libmodbus master on that link: what the simulator answers is judged by an implementation
// that is not ours.

#include "DevsimFixtures.h"
#include "support/DevsimProcess.h"
#include "support/WaitUntil.h"

#include <modbus.h>

#include <cerrno>
#include <string>
#include <vector>

namespace mervalo::devsim::test {

using mervalo::test::DevsimProcess;

class ModbusClient {
public:
    explicit ModbusClient(const std::string &path, int timeoutMs = 300) {
        ctx_ = modbus_new_rtu(path.c_str(), 9600, 'N', 8, 1);
        if (ctx_ && modbus_connect(ctx_) != 0) {
            modbus_free(ctx_);
            ctx_ = nullptr;
        }
        if (ctx_) SetTimeout(timeoutMs);
    }
    ~ModbusClient() {
        if (ctx_) {
            modbus_close(ctx_);
            modbus_free(ctx_);
        }
    }
    ModbusClient(const ModbusClient &) = delete;
    ModbusClient &operator=(const ModbusClient &) = delete;

    bool Ok() const { return ctx_ != nullptr; }
    modbus_t *Ctx() { return ctx_; }
    void SetTimeout(int ms) { modbus_set_response_timeout(ctx_, static_cast<uint32_t>(ms / 1000), static_cast<uint32_t>(ms % 1000) * 1000); }

    // The registers, or an empty vector with the errno of the failure in Error().
    std::vector<std::uint16_t> Read(int slave, int reg, int count) {
        std::vector<std::uint16_t> w(static_cast<std::size_t>(count));
        modbus_set_slave(ctx_, slave);
        if (modbus_read_registers(ctx_, reg, count, w.data()) != count) {
            error_ = errno;
            return {};
        }
        return w;
    }
    bool Write(int slave, int reg, std::uint16_t value) {
        modbus_set_slave(ctx_, slave);
        if (modbus_write_register(ctx_, reg, value) != 1) {
            error_ = errno;
            return false;
        }
        return true;
    }
    bool WriteMany(int slave, int reg, const std::vector<std::uint16_t> &values) {
        modbus_set_slave(ctx_, slave);
        if (modbus_write_registers(ctx_, reg, static_cast<int>(values.size()), values.data()) != static_cast<int>(values.size())) {
            error_ = errno;
            return false;
        }
        return true;
    }
    int Error() const { return error_; }

    // libmodbus refuses slave addresses above 247; the data logger and the devices waiting for
    // an address live at 255, so their requests go out raw. Raw gives the answer without its
    // CRC, empty when none came or its CRC is wrong.
    Bytes Raw(const Bytes &unsealed) { return Unsealed(RawAnswer(unsealed)); }
    // The answer as it came, CRC unchecked.
    Bytes RawAnswer(const Bytes &unsealed) {
        modbus_set_slave(ctx_, 1);
        if (modbus_send_raw_request(ctx_, const_cast<std::uint8_t *>(unsealed.data()), static_cast<int>(unsealed.size())) < 0) return {};
        std::uint8_t rsp[MODBUS_RTU_MAX_ADU_LENGTH] = {};
        const int rc = modbus_receive_confirmation(ctx_, rsp);
        if (rc < 0) return {};
        int length = rc;
        if (length == 0) {  // filtered by libmodbus's slave check: size it from the function
            if (rsp[1] & 0x80) length = 5;
            else if (rsp[1] == 0x03 || rsp[1] == 0x11) length = 5 + rsp[2];
            else length = 8;
        }
        return Bytes(rsp, rsp + length);
    }
    std::vector<std::uint16_t> RawRead(std::uint8_t slave, std::uint16_t reg, std::uint16_t count) {
        const Bytes a = Raw({slave, 3, static_cast<std::uint8_t>(reg >> 8), static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(count >> 8),
                             static_cast<std::uint8_t>(count)});
        if (a.size() != 3u + 2u * count || a[1] != 3) return {};
        std::vector<std::uint16_t> w;
        for (std::size_t i = 0; i < count; ++i) w.push_back(WordAt(a, 3 + 2 * i));
        return w;
    }
    bool RawWrite(std::uint8_t slave, std::uint16_t reg, std::uint16_t value) {
        const Bytes req{slave, 6, static_cast<std::uint8_t>(reg >> 8), static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(value >> 8),
                        static_cast<std::uint8_t>(value)};
        return Raw(req) == req;
    }

private:
    modbus_t *ctx_ = nullptr;
    int error_ = 0;
};

}  // namespace mervalo::devsim::test
