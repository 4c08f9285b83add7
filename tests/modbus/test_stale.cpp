// No answer meant for one request may be taken for another's: a device on a pseudo-terminal
// answers late, twice, in two pieces, from another address or for another function, and
// the transactions after it must give their own registers or a failure, never foreign words.

#include "modbus/LibmodbusPeer.h"
#include "modbus/ModbusRTU.h"
#include "modbus/PtyPeer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>

using namespace mbtest;

namespace {

// One send of a scripted answer, some time after its request came in.
struct Timed {
    int AfterMs;
    Bytes Data;
};
using Plan = std::function<std::vector<Timed>(const Bytes &request, int index)>;

// A device that answers on its own clock: every answer of a request is queued with its time
// and sent by a second thread, so a late or repeated answer never holds up reading the next
// request, as on a line where the device keeps listening while it works.
class TimedDevice {
public:
    TimedDevice(int fd, Plan plan) : plan_(std::move(plan)) {
        sender_ = std::thread([this] { Serve(); });
        peer_ = std::make_unique<Peer>(fd, [this](Peer &, const Bytes &req, int index) { Queue(req, index); });
    }
    ~TimedDevice() {
        peer_->Stop();
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        cv_.notify_all();
        sender_.join();
    }
    std::size_t Requests() { return peer_->Requests().size(); }

private:
    void Queue(const Bytes &req, int index) {
        const std::int64_t now = NowNs();
        {
            std::lock_guard lock(mutex_);
            for (Timed &t : plan_(req, index)) due_.emplace(now + std::int64_t{t.AfterMs} * 1000000, std::move(t.Data));
        }
        cv_.notify_all();
    }

    void Serve() {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            if (due_.empty()) {
                cv_.wait(lock);
                continue;
            }
            const auto first = due_.begin();
            const std::int64_t wait = first->first - NowNs();
            if (wait > 0) {
                cv_.wait_for(lock, std::chrono::nanoseconds(wait));
                continue;
            }
            const Bytes data = std::move(first->second);
            due_.erase(first);
            lock.unlock();
            peer_->Send(data);
            lock.lock();
        }
    }

    Plan plan_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::multimap<std::int64_t, Bytes> due_;
    bool stop_ = false;
    std::thread sender_;
    std::unique_ptr<Peer> peer_;
};

// Every register holds a value made from its own address, so foreign words show.
std::uint16_t ValueOf(int reg) { return static_cast<std::uint16_t>(0x4000 + reg); }

std::vector<std::uint16_t> Registers(int first, int count) {
    std::vector<std::uint16_t> v;
    for (int i = 0; i < count; ++i) v.push_back(ValueOf(first + i));
    return v;
}

Bytes RightAnswer(const Bytes &req) { return ReadAnswer(req[0], Registers(Word(req, 2), Word(req, 4))); }

// A frame sent one byte a millisecond, about as a 9600 baud line carries it.
std::vector<Timed> Paced(int atMs, const Bytes &frame) {
    std::vector<Timed> out;
    for (std::size_t i = 0; i < frame.size(); ++i) out.push_back({atMs + static_cast<int>(i), Bytes{frame[i]}});
    return out;
}

std::vector<Timed> Join(std::vector<Timed> a, const std::vector<Timed> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

constexpr int kCount = 4;

struct StaleCase {
    const char *Name;
    int NormalMs;  // how long the device takes for an ordinary answer
    std::function<std::vector<Timed>(const Bytes &req)> Fault;  // its answers to the first request
    int TimeoutMs = 300;
    int QuietMs = -1;  // the library's default: the time-out
    // The retry follows a silent time-out at once, so a late answer may arrive right before
    // the retry's own: both glued together are a bad answer (never foreign words).
    bool FirstMayFail = false;
    friend void PrintTo(const StaleCase &c, std::ostream *os) { *os << c.Name; }
};

class StaleAnswer : public ::testing::TestWithParam<StaleCase> {};

}  // namespace

TEST_P(StaleAnswer, LaterTransactionsGiveTheirOwnRegisters) {
    const StaleCase c = GetParam();
    PtyPair pty;
    TMBConnection *h = nullptr;
    ASSERT_EQ(openMBmaster(&h, pty.Path().c_str()), 1);
    setMBtimeouts(h, c.TimeoutMs);
    EXPECT_EQ(setMBquietTime(h, c.QuietMs), 1);
    // Two attempts: a retry must not take a stray answer either.
    setMBnoRetry(h, 2);
    TimedDevice device(pty.Master(), [&c](const Bytes &req, int index) {
        if (index == 0) return c.Fault(req);
        return std::vector<Timed>{{c.NormalMs, RightAnswer(req)}};
    });

    // Only the first request gets the faulty answers; the device answers its retry and every
    // later request properly, so each must give its own words.
    std::uint16_t dest[kCount] = {};
    const int first = readHRs(h, 1, 0, kCount, dest);
    if (!c.FirstMayFail || first == mbASK_done) {
        EXPECT_EQ(first, mbASK_done);
        EXPECT_EQ(std::vector<std::uint16_t>(dest, dest + kCount), Registers(0, kCount));
    }
    for (int reg = 100; reg <= 400; reg += 100) {
        std::fill(dest, dest + kCount, 0);
        EXPECT_EQ(readHRs(h, 1, static_cast<std::uint16_t>(reg), kCount, dest), mbASK_done) << "register " << reg;
        EXPECT_EQ(std::vector<std::uint16_t>(dest, dest + kCount), Registers(reg, kCount)) << "register " << reg;
    }
    EXPECT_GT(getMBdiscarded(h), 0);
    closeMBmaster(&h);
}

INSTANTIATE_TEST_SUITE_P(
    Line, StaleAnswer,
    ::testing::Values(
        StaleCase{"LateAnswer", 150, [](const Bytes &req) { return std::vector<Timed>{{420, RightAnswer(req)}}; }, 300, -1,
                  true},
        StaleCase{"DuplicateAnswer", 0,
                  [](const Bytes &req) { return Join({{0, RightAnswer(req)}}, Paced(30, RightAnswer(req))); }},
        StaleCase{"SplitAnswer", 20,
                  [](const Bytes &req) {
                      const Bytes a = RightAnswer(req);
                      return std::vector<Timed>{{20, Bytes(a.begin(), a.begin() + 6)}, {60, Bytes(a.begin() + 6, a.end())}};
                  }},
        StaleCase{"OtherAddressFirst", 50,
                  [](const Bytes &req) {
                      Bytes other = req;
                      other[0] = 2;
                      return std::vector<Timed>{{50, RightAnswer(Sealed(Bytes(other.begin(), other.end() - 2)))},
                                                {80, RightAnswer(req)}};
                  }},
        StaleCase{"OtherFunctionFirst", 50,
                  [](const Bytes &req) {
                      Bytes other = RightAnswer(req);
                      other[1] = 0x04;
                      return std::vector<Timed>{{50, Sealed(Bytes(other.begin(), other.end() - 2))}, {80, RightAnswer(req)}};
                  }},
        // Slower than time-out and default quiet together: a longer quiet time covers it.
        StaleCase{"LaterThanTheDefaultQuietTime", 50,
                  [](const Bytes &req) { return std::vector<Timed>{{300, RightAnswer(req)}}; }, 100, 400}),
    [](const auto &info) { return std::string(info.param.Name); });

namespace {

// Answers that have the request's address and function but do not belong to it.
struct ForeignCase {
    const char *Name;
    std::uint16_t Count;                             // 1: function 0x06, else 0x10
    std::function<Bytes(const Bytes &req)> Answer;   // what the device sends back
    friend void PrintTo(const ForeignCase &c, std::ostream *os) { *os << c.Name; }
};

class ForeignAnswer : public ::testing::TestWithParam<ForeignCase> {};

Bytes Echo(const Bytes &req, int patchAt, std::uint8_t value) {
    Bytes e(req.begin(), req.begin() + 6);
    e[static_cast<std::size_t>(patchAt)] = value;
    return Sealed(e);
}

}  // namespace

TEST_P(ForeignAnswer, IsABadAnswer) {
    const ForeignCase c = GetParam();
    PtyPair pty;
    TMBConnection *h = nullptr;
    ASSERT_EQ(openMBmaster(&h, pty.Path().c_str()), 1);
    setMBnoRetry(h, 1);
    setMBquietTime(h, 0);
    Peer peer(pty.Master(), [&c](Peer &p, const Bytes &req, int) { p.Send(c.Answer(req)); });
    const std::uint16_t values[3] = {7, 8, 9};
    EXPECT_EQ(writeHRs(h, 1, 0x20, c.Count, values), mbASK_error);
    closeMBmaster(&h);
}

INSTANTIATE_TEST_SUITE_P(
    Line, ForeignAnswer,
    ::testing::Values(ForeignCase{"SingleWriteEchoOfAnotherRegister", 1, [](const Bytes &req) { return Echo(req, 3, 0x21); }},
                      ForeignCase{"SingleWriteEchoOfAnotherValue", 1, [](const Bytes &req) { return Echo(req, 5, 0x55); }},
                      ForeignCase{"MultipleWriteEchoOfAnotherCount", 3, [](const Bytes &req) { return Echo(req, 5, 2); }},
                      ForeignCase{"ExceptionLongerThanItsFrame", 1,
                                  [](const Bytes &req) { return Sealed({req[0], 0x86, 0x02, 0x00, 0x00, 0x00}); }}),
    [](const auto &info) { return std::string(info.param.Name); });

namespace {

// Eight reads of four registers each from a device answering every request 420 ms after it
// came, against a time-out of 300 ms: the late answers reach the master while later requests
// run. One may serve a retry of its own request (the same registers), never another request.
void ExpectNoForeignRegisters(const PtyPair &pty, std::uint16_t base) {
    TMBConnection *h = nullptr;
    ASSERT_EQ(openMBmaster(&h, pty.Path().c_str()), 1);
    setMBtimeouts(h, 300);
    int good = 0, wrong = 0;
    for (int i = 0; i < 8; ++i) {
        const auto first = static_cast<std::uint16_t>(10 * i);
        std::uint16_t dest[kCount] = {};
        const int status = readHRs(h, 1, first, kCount, dest);
        if (status != mbASK_done) {
            EXPECT_TRUE(status == mbASK_timeout || status == mbASK_error) << status;
            continue;
        }
        bool right = true;
        for (int k = 0; k < kCount; ++k) right = right && dest[k] == base + first + k;
        ++(right ? good : wrong);
    }
    EXPECT_EQ(wrong, 0) << "wrong good reads of 8 (" << good << " right)";
    closeMBmaster(&h);
}

}  // namespace

// libmodbus as the device, taking one request after another.
TEST(LateDevice, OneRequestAtATimeNeverGivesTheRegistersOfAnother) {
    PtyPair pty;
    LibmodbusPeer device(pty.Master(), {1});
    device.SetAnswerDelay(420);
    ExpectNoForeignRegisters(pty, 0x1000);
}

// A device answering each request on its own clock, whatever else it was asked meanwhile.
TEST(LateDevice, AnsweringEveryRequestOnItsOwnClockNeverGivesTheRegistersOfAnother) {
    PtyPair pty;
    TimedDevice device(pty.Master(), [](const Bytes &req, int) { return std::vector<Timed>{{420, RightAnswer(req)}}; });
    ExpectNoForeignRegisters(pty, 0x4000);
}

// After a request that got no answer, the device may still answer it. A request to another
// address goes at once (an answer names its sender), and so does the retry of the same request
// (any answer to it is the right one); a new request to the silent address waits until the
// line has been quiet for an answer window after the last attempt's window.
TEST(SilentDevice, OnlyANewRequestToTheSameAddressWaitsForAQuietLine) {
    PtyPair pty;
    LibmodbusPeer device(pty.Master(), {2});  // nothing answers at 1
    TMBConnection *h = nullptr;
    ASSERT_EQ(openMBmaster(&h, pty.Path().c_str()), 1);
    constexpr std::int64_t kWindowNs = 200 * 1000000LL, kLooseNs = 150 * 1000000LL;
    setMBtimeouts(h, 200);
    setMBnoRetry(h, 2);
    std::uint16_t w[1] = {};
    EXPECT_EQ(readHRs(h, 1, 0, 1, w), mbASK_timeout);
    EXPECT_EQ(readHRs(h, 2, 0, 1, w), mbASK_done);
    EXPECT_EQ(readHRs(h, 1, 0, 1, w), mbASK_timeout);
    const auto reqs = device.Frames().Requests();
    ASSERT_EQ(reqs.size(), 5u);
    EXPECT_LT(reqs[1].FirstByteNs - reqs[0].FirstByteNs, kWindowNs + kLooseNs) << "the retry";
    EXPECT_LT(reqs[2].FirstByteNs - reqs[1].FirstByteNs, kWindowNs + kLooseNs) << "another address";
    // (The device sees a request a little after it left, the earlier one as late as that.)
    EXPECT_GE(reqs[3].FirstByteNs - reqs[1].FirstByteNs, 2 * kWindowNs - kWindowNs / 4) << "the silent address again";
    closeMBmaster(&h);
}
