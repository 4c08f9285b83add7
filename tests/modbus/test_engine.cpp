// The transaction engine against a scripted device on a pseudo-terminal.

#include "modbus/ModbusRTU.h"
#include "modbus/PtyPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <future>
#include <memory>
#include <unistd.h>

using namespace mbtest;

namespace {

// Ten 10-bit characters at 9600 baud are 100 bits, and 100 / 9600 s comes to 10,416,666 ns.
// Connection.DefaultsSpeedsAndEmptyHandles expects GapTicks to equal this value.
constexpr std::int64_t kGapNs9600x10 = 10LL * 1000000000 / 960;  // ten 10-bit characters

// Each test gets its own pseudo-terminal and opens the master on the slave's path. TearDown stops
// the peer's thread before it closes the handle.
class Engine : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(openMBmaster(&h_, pty_.Path().c_str()), 1); }
    void TearDown() override {
        peer_.reset();
        closeMBmaster(&h_);
    }
    // Starts the scripted device on the master side; a test with no Script has nothing on the line
    // that answers.
    void Script(Peer::Handler handler) { peer_ = std::make_unique<Peer>(pty_.Master(), std::move(handler)); }

    PtyPair pty_;
    TMBConnection *h_ = nullptr;
    std::unique_ptr<Peer> peer_;
};

// Ramp(3, 0xA100) gives 0xA100, 0xA101 and 0xA102.
std::vector<std::uint16_t> Ramp(int n, std::uint16_t from) {
    std::vector<std::uint16_t> v;
    for (int i = 0; i < n; ++i) v.push_back(static_cast<std::uint16_t>(from + i));
    return v;
}

}  // namespace

TEST_F(Engine, ReadSendsTheStandardFrameAndGivesHostOrderWords) {
    // The handler answers with as many words as the request's count field (bytes 4 and 5,
    // big-endian), so the answer always matches the request.
    Script([](Peer &p, const Bytes &req, int) { p.Send(ReadAnswer(req[0], Ramp(Word(req, 4), 0xA100))); });
    std::uint16_t dest[4] = {};
    EXPECT_EQ(readHRs(h_, 0x11, 0x006B, 3, dest), mbASK_done);
    EXPECT_EQ(dest[0], 0xA100);
    EXPECT_EQ(dest[2], 0xA102);
    // Only the three requested words are written; dest[3] keeps its 0.
    EXPECT_EQ(dest[3], 0);
    // -1 means that no exception code was recorded.
    EXPECT_EQ(getLastExceptionCode(h_), -1);
    EXPECT_EQ(getAskStatus(&h_->Transaction), mbASK_done);
    const auto reqs = peer_->Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].Frame, Sealed({0x11, 0x03, 0x00, 0x6B, 0x00, 0x03}));
}

TEST_F(Engine, ShortAnswerIsBadAndRetried) {
    // 10 registers expect 25 bytes; the first answer has 24 with a valid CRC.
    Script([](Peer &p, const Bytes &req, int index) {
        Bytes good = ReadAnswer(req[0], Ramp(10, 1));
        if (index == 0) {
            // The good answer has 25 bytes: 3 of header, 20 of data and 2 of CRC. Its first 22
            // bytes with a count of 19, sealed again, make 24 bytes that agree with their own
            // count but not with the request.
            Bytes shortOne(good.begin(), good.begin() + 22);
            shortOne[2] = 19;  // consistent byte count, still one byte short
            p.Send(Sealed(shortOne));
        } else {
            p.Send(good);
        }
    });
    std::uint16_t dest[10] = {};
    EXPECT_EQ(readHRs(h_, 5, 0, 10, dest), mbASK_done);
    EXPECT_EQ(peer_->Requests().size(), 2u);
    // AttemptCount shows that the second attempt was the one that succeeded.
    EXPECT_EQ(h_->Transaction.AttemptCount, 2);
    EXPECT_EQ(dest[9], 10);
}

TEST_F(Engine, ShortAnswerEveryTimeEndsWithStatusSixAndLeavesTheBuffer) {
    Script([](Peer &p, const Bytes &req, int) {
        Bytes good = ReadAnswer(req[0], Ramp(10, 1));
        p.Send(Sealed(Bytes(good.begin(), good.begin() + 22)));
    });
    std::uint16_t dest[10];
    std::fill(std::begin(dest), std::end(dest), 0xBEEF);
    EXPECT_EQ(readHRs(h_, 5, 0, 10, dest), mbASK_error);
    // Three requests are the default number of attempts, and dest keeps its 0xBEEF words after
    // every one of them fails.
    EXPECT_EQ(peer_->Requests().size(), 3u);
    EXPECT_TRUE(std::all_of(std::begin(dest), std::end(dest), [](std::uint16_t w) { return w == 0xBEEF; }));
}

TEST_F(Engine, ByteCountBeyondTheRequestIsBadAndCopiesNothing) {
    // Right length for 10 registers, but the byte count claims 125 of them.
    Script([](Peer &p, const Bytes &req, int) {
        // The CRC is dropped and the frame sealed again with a count of 250 bytes (125 registers),
        // so the length stays 25. dest has 130 words so that a copy driven by the count would show
        // up.
        Bytes f = ReadAnswer(req[0], Ramp(10, 1));
        f.resize(f.size() - 2);
        f[2] = 250;
        p.Send(Sealed(f));
    });
    std::vector<std::uint16_t> dest(130, 0x5555);
    EXPECT_EQ(readHRs(h_, 5, 0, 10, dest.data()), mbASK_error);
    EXPECT_TRUE(std::all_of(dest.begin(), dest.end(), [](std::uint16_t w) { return w == 0x5555; }));
}

struct BadAnswerCase {
    const char *Name;
    std::function<Bytes(const Bytes &req)> Answer;
    int Status;
};

class BadAnswers : public Engine, public ::testing::WithParamInterface<BadAnswerCase> {};

// With two attempts set, each case must send exactly two requests. Only dest[1] is checked,
// because an exception answer puts its code in dest[0].
TEST_P(BadAnswers, EndWithTheirStatusAfterAllAttempts) {
    Script([](Peer &p, const Bytes &req, int) { p.Send(GetParam().Answer(req)); });
    setMBnoRetry(h_, 2);
    std::uint16_t dest[2] = {7, 7};
    EXPECT_EQ(readHRs(h_, 9, 100, 2, dest), GetParam().Status);
    EXPECT_EQ(peer_->Requests().size(), 2u);
    EXPECT_EQ(dest[1], 7);
}

// FourBytes holds just the address, the function and a valid CRC, yet it ends with mbANS_crcError,
// since checkCRC refuses frames of four bytes or fewer.
INSTANTIATE_TEST_SUITE_P(
    Engine, BadAnswers,
    ::testing::Values(
        BadAnswerCase{"WrongAddress", [](const Bytes &) { return ReadAnswer(10, {1, 2}); }, mbASK_error},
        BadAnswerCase{"OtherFunction",
                      [](const Bytes &req) { return Sealed({req[0], 0x04, 4, 0, 1, 0, 2}); }, mbASK_error},
        BadAnswerCase{"BadCrc",
                      [](const Bytes &req) {
                          Bytes f = ReadAnswer(req[0], {1, 2});
                          // Inverting the CRC's high byte spoils the check and leaves the rest of
                          // the frame as it was.
                          f.back() ^= 0xFF;
                          return f;
                      },
                      mbANS_crcError},
        BadAnswerCase{"FourBytes", [](const Bytes &req) { return Sealed({req[0], 0x03}); }, mbANS_crcError},
        BadAnswerCase{"Exception", [](const Bytes &req) { return Sealed({req[0], 0x83, 0x02}); }, mbANS_exception}),
    [](const auto &info) { return std::string(info.param.Name); });

// 0x83 is function 3 with its high bit set, followed by exception code 2. The exception is retried
// on every attempt; at the end the code sits in dest[0] and in the connection's LastException, and
// dest[1] is left alone.
TEST_F(Engine, ExceptionIsRetriedThenReportedWithItsCode) {
    Script([](Peer &p, const Bytes &req, int) { p.Send(Sealed({req[0], 0x83, 0x02})); });
    std::uint16_t dest[3] = {0, 0xAAAA, 0xAAAA};
    EXPECT_EQ(readHRs(h_, 3, 1000, 3, dest), mbANS_exception);
    EXPECT_EQ(peer_->Requests().size(), 3u);
    EXPECT_EQ(getLastExceptionCode(h_), 2);
    EXPECT_EQ(dest[0], 2);
    EXPECT_EQ(dest[1], 0xAAAA);
    std::uint16_t code = 0;
    EXPECT_EQ(getExceptionCode(&h_->Transaction, &code), mbANS_exception);
    EXPECT_EQ(code, 2);
}

// The first attempt gets an exception and the second a valid answer; after the success
// LastException is back at -1.
TEST_F(Engine, ExceptionThenAnswerSucceedsAndClearsTheLastException) {
    Script([](Peer &p, const Bytes &req, int index) {
        p.Send(index == 0 ? Sealed({req[0], 0x83, 0x04}) : ReadAnswer(req[0], {42}));
    });
    std::uint16_t dest[1] = {};
    EXPECT_EQ(readHRs(h_, 3, 0, 1, dest), mbASK_done);
    EXPECT_EQ(dest[0], 42);
    EXPECT_EQ(getLastExceptionCode(h_), -1);
}

// The device never answers: three attempts of 40 ms each take at least 120 ms, and no byte of a
// response is kept.
TEST_F(Engine, NoAnswerGivesTimeoutAfterTheAttempts) {
    Script([](Peer &, const Bytes &, int) {});
    setMBtimeouts(h_, 40);
    std::uint16_t dest[1] = {9};
    const std::int64_t start = NowNs();
    EXPECT_EQ(readHRs(h_, 3, 0, 1, dest), mbASK_timeout);
    EXPECT_GE(NowNs() - start, 3 * 40000000LL);
    EXPECT_EQ(peer_->Requests().size(), 3u);
    EXPECT_EQ(dest[0], 9);
    EXPECT_EQ(h_->Transaction.Response.Length, 0);
}

// The device answers only non-zero addresses, so the broadcast to address 0 gets no answer. With a
// 2000 ms time-out, any wait for an answer would break the 1 s bound below.
TEST_F(Engine, BroadcastWriteWaitsForNoAnswerButTheNextRequestWaitsTheGap) {
    Script([](Peer &p, const Bytes &req, int) {
        if (req[0] != 0) p.Send(ReadAnswer(req[0], {1}));
    });
    setMBtimeouts(h_, 2000);  // a wait for an answer would show
    const std::int64_t start = NowNs();
    EXPECT_EQ(WriteSingleRegister(h_, 0, 0x20, 0x1234), mbASK_done);
    EXPECT_LT(NowNs() - start, 1000000000LL);
    std::uint16_t dest[1] = {};
    EXPECT_EQ(readHRs(h_, 1, 0, 1, dest), mbASK_done);
    const auto reqs = peer_->Requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].Frame, Sealed({0x00, 0x06, 0x00, 0x20, 0x12, 0x34}));
    // Without a gap the read would follow the broadcast within microseconds.
    EXPECT_GE(reqs[1].FirstByteNs - start, kGapNs9600x10);
}

// Echoing the first six bytes of a request, sealed again, answers both function 0x06 and function
// 0x10.
TEST_F(Engine, WritesChooseTheFunctionByCount) {
    Script([](Peer &p, const Bytes &req, int) {
        Bytes echo(req.begin(), req.begin() + 6);
        p.Send(Sealed(echo));
    });
    const std::uint16_t values[3] = {0x0102, 0x0304, 0x0506};
    EXPECT_EQ(writeHRs(h_, 4, 0x10, 1, values), mbASK_done);
    EXPECT_EQ(WriteWaitMultiRegisters(h_, 4, 0x10, 3, values), mbASK_done);
    // A count of 0 or one above MB_MAX_WRITE_REGISTERS returns 0 and sends nothing, so only two
    // requests reach the device.
    EXPECT_EQ(writeHRs(h_, 4, 0x10, 0, values), 0);
    EXPECT_EQ(writeHRs(h_, 4, 0x10, MB_MAX_WRITE_REGISTERS + 1, values), 0);
    const auto reqs = peer_->Requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].Frame, Sealed({4, 0x06, 0x00, 0x10, 0x01, 0x02}));
    EXPECT_EQ(reqs[1].Frame, Sealed({4, 0x10, 0x00, 0x10, 0x00, 0x03, 6, 1, 2, 3, 4, 5, 6}));
}

// The first read runs on another thread. WaitRequests returns once the device has its frame, so
// that read is waiting for an answer during the three calls below, and each of them returns -1
// without sending anything. The first read then ends in a time-out after its single 1000 ms
// attempt.
TEST_F(Engine, SecondTransactionIsRefusedWhileOneRuns) {
    Script([](Peer &, const Bytes &, int) {});
    setMBtimeouts(h_, 1000);  // room for the checks below on a loaded machine
    setMBnoRetry(h_, 1);
    auto first = std::async(std::launch::async, [this] {
        std::uint16_t d[1];
        return readHRs(h_, 1, 0, 1, d);
    });
    ASSERT_EQ(peer_->WaitRequests(1), 1u);  // the first one is now waiting for its answer
    std::uint16_t d[1];
    std::uint8_t id[MB_REPORT_ID_SIZE];
    const std::uint16_t v = 1;
    EXPECT_EQ(readHRs(h_, 1, 0, 1, d), -1);
    EXPECT_EQ(writeHRs(h_, 1, 0, 1, &v), -1);
    EXPECT_EQ(readReportSlaveID(h_, 1, id), -1);
    EXPECT_EQ(first.get(), mbASK_timeout);
    EXPECT_EQ(peer_->Requests().size(), 1u);
}

// The copy puts the byte count at id[0], so data[i] ends up at id[i + 1]. That is why the tag is
// placed at MB_ID_TAG_OFFSET - 1, and why the kind byte data[4] lands at id[5].
TEST_F(Engine, ReportSlaveIdCopiesTheByteCountAndData) {
    Bytes data(0x30, 0);
    data[0] = MB_DEVICE_ID_LETTER;
    data[4] = 3;  // device kind, offset 5 of the byte-count-prefixed data
    std::copy_n(MB_DEVICE_MAKER_TAG, MB_ID_TAG_LENGTH, data.begin() + MB_ID_TAG_OFFSET - 1);
    Script([data](Peer &p, const Bytes &req, int) {
        Bytes f{req[0], 0x11, static_cast<std::uint8_t>(data.size())};
        f.insert(f.end(), data.begin(), data.end());
        p.Send(Sealed(f));
    });
    std::uint8_t id[MB_REPORT_ID_SIZE] = {};
    EXPECT_EQ(readReportSlaveID(h_, 12, id), mbASK_done);
    EXPECT_EQ(id[0], 0x30);
    EXPECT_EQ(id[1], MB_DEVICE_ID_LETTER);
    EXPECT_EQ(analizeReportSlaveID(id), 3);
    EXPECT_EQ(peer_->Requests()[0].Frame, Sealed({12, 0x11}));
}

TEST_F(Engine, ReportSlaveIdWithAByteCountBeyondItsLengthIsBad) {
    // The count claims 200 bytes while only three follow, so the answer is bad and id stays
    // zeroed.
    Script([](Peer &p, const Bytes &req, int) { p.Send(Sealed({req[0], 0x11, 200, 'M', 1, 2})); });
    setMBnoRetry(h_, 1);
    std::uint8_t id[MB_REPORT_ID_SIZE] = {};
    EXPECT_EQ(readReportSlaveID(h_, 12, id), mbASK_error);
    EXPECT_EQ(id[0], 0);
}

// --- opening, closing and empty handles -------------------------------------------------

TEST(Connection, OpenFailuresLeaveNoHandle) {
    // The handle is set to its own address so that it is not null; a failed open must reset it to
    // nullptr.
    TMBConnection *h = reinterpret_cast<TMBConnection *>(&h);  // garbage that must be cleared
    EXPECT_EQ(openMBmaster(&h, "/nonexistent/ttyS99"), 0);
    EXPECT_EQ(h, nullptr);

    // A device that opens but takes no line settings is closed again.
    char path[] = "/tmp/mb_not_a_tty_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    h = reinterpret_cast<TMBConnection *>(&h);
    // Return code 2 means the path opened but did not take the line settings; a path that cannot
    // be opened gives 0.
    EXPECT_EQ(openMBmaster(&h, path), 2);
    EXPECT_EQ(h, nullptr);
    // Nothing of ours holds it: the lock is gone with the descriptor.
    const int again = open(path, O_RDWR);
    EXPECT_EQ(flock(again, LOCK_EX | LOCK_NB), 0);
    close(again);
    unlink(path);
}

TEST(Connection, SecondOpenOfTheSameDeviceFailsUntilTheFirstCloses) {
    PtyPair pty;
    TMBConnection *a = nullptr, *b = nullptr;
    // OpenModBusRTUMaster and CloseModBusRTUMaster give the same results as openMBmaster and
    // closeMBmaster. Closing sets the handle to null, and closing a null handle gives 0.
    ASSERT_EQ(OpenModBusRTUMaster(&a, pty.Path().c_str()), 1);
    EXPECT_EQ(openMBmaster(&b, pty.Path().c_str()), 0);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(CloseModBusRTUMaster(&a), 1);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(closeMBmaster(&a), 0);
    ASSERT_EQ(openMBmaster(&b, pty.Path().c_str()), 1);
    closeMBmaster(&b);
}

TEST(Connection, DefaultsSpeedsAndEmptyHandles) {
    PtyPair pty;
    TMBConnection *h = nullptr;
    ASSERT_EQ(openMBmaster(&h, pty.Path().c_str()), 1);
    // The defaults are three attempts, 9600 baud, a CharSpace of 10 and a GapTicks in nanoseconds.
    EXPECT_EQ(h->Attempts, 3);
    EXPECT_EQ(h->Baud, 9600);
    EXPECT_EQ(h->CharSpace, 10);
    EXPECT_EQ(h->LastException, -1);
    EXPECT_EQ(h->GapTicks, kGapNs9600x10);
    termios tio{};
    // The slave descriptor shows the settings the library gave the line: raw mode, 8 data bits, no
    // parity, one stop bit, no flow control.
    ASSERT_EQ(tcgetattr(pty.Slave(), &tio), 0);  // the line the library set up
    EXPECT_EQ(cfgetospeed(&tio), B9600);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    // setCOMSpeed returns 0 on success. setMBspeed returns 2 for an unsupported rate or zero and
    // leaves Baud unchanged.
    for (int baud : {1200, 19200, 57600, 115200, 230400, 921600}) EXPECT_EQ(setCOMSpeed(h, baud), 0) << baud;
    EXPECT_EQ(h->Baud, 921600);
    ASSERT_EQ(tcgetattr(pty.Slave(), &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), B921600);
    EXPECT_EQ(setMBspeed(h, 12345), 2);
    EXPECT_EQ(setMBspeed(h, 0), 2);
    EXPECT_EQ(h->Baud, 921600);
    EXPECT_EQ(SetMBTimeouts(h, 50), 1);
    EXPECT_EQ(SetMBnoRetry(h, 5), 1);
    EXPECT_EQ(h->Attempts, 5);
    // setCharSpace returns 0 when it accepts a value; for zero or a negative value it returns 1
    // and stores 1.
    EXPECT_EQ(setCharSpace(h, 3), 0);
    EXPECT_EQ(setCharSpace(h, 0), 1);
    EXPECT_EQ(h->CharSpace, 1);
    EXPECT_EQ(setCharSpace(h, -4), 1);
    EXPECT_EQ(h->CharSpace, 1);
    closeMBmaster(&h);

    std::uint16_t w[1] = {};
    std::uint8_t b[MB_REPORT_ID_SIZE] = {};
    const std::uint8_t frame[4] = {1, 0x11, 0, 0};
    // On a null handle most calls return 0, while setCharSpace and getLastExceptionCode return -1.
    EXPECT_EQ(readHRs(nullptr, 1, 0, 1, w), 0);
    EXPECT_EQ(writeHRs(nullptr, 1, 0, 1, w), 0);
    EXPECT_EQ(readReportSlaveID(nullptr, 1, b), 0);
    EXPECT_EQ(sendFrame(nullptr, frame, 4, 5), 0);
    EXPECT_EQ(setMBspeed(nullptr, 9600), 0);
    EXPECT_EQ(setMBtimeouts(nullptr, 10), 0);
    EXPECT_EQ(setMBnoRetry(nullptr, 1), 0);
    EXPECT_EQ(getAskStatus(nullptr), 0);
    EXPECT_EQ(getHRs(nullptr, w), 0);
    EXPECT_EQ(getExceptionCode(nullptr, w), 0);
    EXPECT_EQ(setCharSpace(nullptr, 5), -1);
    EXPECT_EQ(getLastExceptionCode(nullptr), -1);
}

TEST_F(Engine, SendFrameRunsARawTransaction) {
    Script([](Peer &p, const Bytes &req, int) { p.Send(ReadAnswer(req[0], {0x0BAD})); });
    const Bytes req = Sealed({2, 0x03, 0, 1, 0, 1});
    // sendFrame takes a frame that already carries its CRC and returns 1 once the transaction is
    // done; getHRs then gives the answer's words.
    EXPECT_EQ(sendFrame(h_, req.data(), static_cast<int>(req.size()), 7), 1);
    EXPECT_EQ(getAskStatus(&h_->Transaction), mbASK_done);
    std::uint16_t w[1] = {};
    EXPECT_EQ(getHRs(&h_->Transaction, w), mbASK_done);
    EXPECT_EQ(w[0], 0x0BAD);
    // A length above MB_FRAME_SIZE is refused with 0 before anything is sent, so the device still
    // counts one request.
    EXPECT_EQ(sendFrame(h_, req.data(), MB_FRAME_SIZE + 1, 7), 0);
    EXPECT_EQ(peer_->Requests().size(), 1u);
}

// The port time-outs: the whole answer within the total, no silence inside it longer than
// the 25 ms interval.
struct TimingCase {
    const char *Name;
    int DelayMs;  // before the answer
    int StallMs;  // after its first 6 bytes
    // Passed to setMBtimeouts as the time-out for the whole answer.
    int TotalMs;
    int Status;
};

class AnswerTiming : public Engine, public ::testing::WithParamInterface<TimingCase> {};

// Four registers make a 13-byte answer. The device sends its first six bytes after DelayMs and the
// rest after a further StallMs.
TEST_P(AnswerTiming, DecidesWhatIsTheAnswer) {
    const TimingCase c = GetParam();
    Script([c](Peer &p, const Bytes &req, int) {
        const Bytes f = ReadAnswer(req[0], Ramp(4, 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(c.DelayMs));
        p.Send(Bytes(f.begin(), f.begin() + 6));
        std::this_thread::sleep_for(std::chrono::milliseconds(c.StallMs));
        p.Send(Bytes(f.begin() + 6, f.end()));
    });
    setMBtimeouts(h_, c.TotalMs);
    setMBnoRetry(h_, 1);
    std::uint16_t dest[4] = {};
    EXPECT_EQ(readHRs(h_, 1, 0, 4, dest), c.Status);
}

// A 100 ms delay under a 300 ms total still succeeds, and 150 ms over a 50 ms total times out. An
// 80 ms stall exceeds the 25 ms interval, so only the first six bytes are taken as the answer and
// they fail the CRC check.
INSTANTIATE_TEST_SUITE_P(Engine, AnswerTiming,
                         ::testing::Values(TimingCase{"Prompt", 0, 0, 300, mbASK_done},
                                           TimingCase{"LateWithinTotal", 100, 0, 300, mbASK_done},
                                           TimingCase{"LaterThanTotal", 150, 0, 50, mbASK_timeout},
                                           TimingCase{"StallPastInterval", 0, 80, 300, mbANS_crcError}),
                         [](const auto &info) { return std::string(info.param.Name); });
