// Conformance with an independent implementation: libmodbus answering as the device.

#include "modbus/LibmodbusPeer.h"
#include "modbus/ModbusRTU.h"

#include <gtest/gtest.h>

#include <vector>

using namespace mbtest;

namespace {

// Each test gets a master opened on the pseudo-terminal's path, and a libmodbus device only once
// it calls StartDevice with the addresses that device answers.
class WithLibmodbus : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(openMBmaster(&h_, pty_.Path().c_str()), 1);
        setCharSpace(h_, 1);
    }
    void TearDown() override {
        // The device is destroyed first, while the connection it talks to is still open.
        device_.reset();
        closeMBmaster(&h_);
    }
    void StartDevice(std::initializer_list<int> addresses) {
        device_ = std::make_unique<LibmodbusPeer>(pty_.Master(), addresses);
    }

    PtyPair pty_;
    TMBConnection *h_ = nullptr;
    std::unique_ptr<LibmodbusPeer> device_;
};

}  // namespace

TEST_F(WithLibmodbus, ReadsOfOneFiveAndAFullFrameOfRegisters) {
    StartDevice({17});
    struct Case {
        std::uint16_t First, Count;
    };
    // These cases run from a single register up to 125 registers in one frame. Each expects 0x1000
    // plus the register address, so Case{10, 5} expects 0x100A through 0x100E.
    for (Case c : {Case{0, 1}, Case{10, 5}, Case{75, 125}}) {
        // The extra trailing word stays 0xFFFF only if the read writes no more than Count words.
        std::vector<std::uint16_t> dest(c.Count + 1, 0xFFFF);
        ASSERT_EQ(readHRs(h_, 17, c.First, c.Count, dest.data()), mbASK_done) << c.Count;
        for (int i = 0; i < c.Count; ++i) EXPECT_EQ(dest[i], 0x1000 + c.First + i);
        EXPECT_EQ(dest[c.Count], 0xFFFF);
    }
}

TEST_F(WithLibmodbus, SingleMultipleAndBroadcastWritesReachTheRegisters) {
    // The device also answers at address 0, so a broadcast reaches its registers.
    StartDevice({17, 0});
    EXPECT_EQ(WriteWaitSingleRegister(h_, 17, 3, 0xCAFE), mbASK_done);
    EXPECT_EQ(device_->Register(3), 0xCAFE);

    std::vector<std::uint16_t> values(MB_MAX_WRITE_REGISTERS);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::uint16_t>(0x7000 + i);
    EXPECT_EQ(writeHRs(h_, 17, 40, static_cast<std::uint16_t>(values.size()), values.data()), mbASK_done);
    EXPECT_EQ(device_->Register(40), 0x7000);
    // Only the first and last registers of the full-size write are checked.
    EXPECT_EQ(device_->Register(40 + MB_MAX_WRITE_REGISTERS - 1), 0x7000 + MB_MAX_WRITE_REGISTERS - 1);

    // A broadcast gets no answer, so mbASK_done here only means the write went out.
    EXPECT_EQ(WriteSingleRegister(h_, 0, 5, 0x0055), mbASK_done);
    std::uint16_t check[1] = {};
    EXPECT_EQ(readHRs(h_, 17, 5, 1, check), mbASK_done);  // also orders the broadcast before the look
    EXPECT_EQ(check[0], 0x0055);
}

TEST_F(WithLibmodbus, UnmappedRegisterGivesItsException) {
    StartDevice({17});
    // A single attempt, so the exception is reported without a retry.
    setMBnoRetry(h_, 1);
    std::uint16_t dest[2] = {0, 0};
    EXPECT_EQ(readHRs(h_, 17, 500, 2, dest), mbANS_exception);
    EXPECT_EQ(getLastExceptionCode(h_), MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
    // The exception code is also left in the first destination word.
    EXPECT_EQ(dest[0], MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
}

TEST_F(WithLibmodbus, AbsentAddressTimesOutAndTheNextRequestIsServed) {
    StartDevice({17});
    // The short time-out keeps the silent address from slowing the test.
    setMBtimeouts(h_, 50);
    setMBnoRetry(h_, 1);
    std::uint16_t dest[3] = {};
    EXPECT_EQ(readHRs(h_, 33, 0, 3, dest), mbASK_timeout);
    EXPECT_EQ(readHRs(h_, 17, 0, 3, dest), mbASK_done);
    // The request after the time-out still gets its own registers: register 2 holds 0x1002.
    EXPECT_EQ(dest[2], 0x1002);
}

TEST_F(WithLibmodbus, ReadFromAddress255) {
    StartDevice({255});
    std::uint16_t dest[4] = {};
    EXPECT_EQ(readHRs(h_, 255, 32, 2, dest), mbASK_done);
    EXPECT_EQ(dest[0], 0x1020);
    EXPECT_EQ(dest[1], 0x1021);
}

TEST_F(WithLibmodbus, ForeignReportSlaveIdIsNotOneOfOurDevices) {
    StartDevice({17});
    std::uint8_t id[MB_REPORT_ID_SIZE] = {};
    EXPECT_EQ(readReportSlaveID(h_, 17, id), mbASK_done);
    EXPECT_GT(id[0], 0);
    // The device reports a non-empty ID, and analizeReportSlaveID rejects it with -1.
    EXPECT_EQ(analizeReportSlaveID(id), -1);
}
