// The binding against the built library, loaded by path.

#include "acquisition/MBMaster.h"
#include "common/StatusLog.h"
#include "modbus/ModbusRTU.h"
#include "modbus/PtyPeer.h"

#include <QDir>
#include <gtest/gtest.h>

#include <memory>

using namespace mervalo;
using namespace mbtest;

// BoundNames lists every name the master binds, and all 14 must resolve; the names checked after
// it show that names the library spells differently in case are not bound.
TEST(MBMaster, BindsExactlyTheNamesTheLibraryExports) {
    TMBMasterRTU master;  // modbus.so beside the test program
    ASSERT_NE(master.MBdllOpened(), nullptr);
    const char *exported[] = {"OpenModBusRTUMaster", "CloseModBusRTUMaster", "setCOMSpeed", "setCharSpace",
                              "SetMBTimeouts", "SetMBnoRetry", "WriteSingleRegister", "AskForWaitHoldRegisters",
                              "WriteWaitSingleRegister", "WriteWaitMultiRegisters", "CRC_Count",
                              "setMBquietTime", "getMBdiscarded", "getMBlineError"};
    for (const char *name : exported) EXPECT_TRUE(master.IsBound(name)) << name;
    int bound = 0;
    for (const char *name : TMBMasterRTU::BoundNames()) bound += master.IsBound(name) ? 1 : 0;
    EXPECT_EQ(bound, 14);
    // Lookup is case-sensitive: the library's lower-case getters are not these.
    for (const char *name : {"GetAskStatus", "GetExceptionCode", "AskForHoldRegisters", "GetEvent"})
        EXPECT_FALSE(master.IsBound(name)) << name;
}

TEST(MBMaster, OpenReadWriteAndCloseOnAPseudoTerminal) {
    PtyPair pty;
    // The peer answers each read with two words and echoes each single write to a nonzero address;
    // a write to address 0 gets no answer.
    Peer peer(pty.Master(), [](Peer &p, const Bytes &req, int) {
        if (req[1] == 0x03) p.Send(ReadAnswer(req[0], {0x1111, 0x2222}));
        if (req[1] == 0x06 && req[0] != 0) p.Send(Sealed(Bytes(req.begin(), req.begin() + 6)));
    });
    TMBMasterRTU master;
    EXPECT_FALSE(master.Opened());
    ASSERT_TRUE(master.Open(QString::fromStdString(pty.Path())));
    EXPECT_TRUE(master.Opened());
    EXPECT_TRUE(master.property("Opened").toBool());
    EXPECT_NE(master.Handle(), nullptr);
    // A second Open of a port that is already open still reports success.
    EXPECT_TRUE(master.Open(QString::fromStdString(pty.Path())));  // already open
    EXPECT_EQ(master.SetSpeed(19200), 0);
    // An unsupported rate is refused with a nonzero result instead of being rounded.
    EXPECT_EQ(master.SetSpeed(12345), 2);
    master.SetTimeouts(100);
    master.SetRetries(2);
    master.SetQuietTime(50);
    EXPECT_EQ(static_cast<const TMBConnection *>(master.Handle())->QuietMs, 50);
    EXPECT_EQ(master.Discarded(), 0);

    std::uint16_t words[2] = {};
    // 4 is the status StatusName calls MBASK_DONE; the second returned word proves the answer was
    // copied into the buffer.
    EXPECT_EQ(master.ReadRegisters(7, 32, words, 2), 4);
    EXPECT_EQ(words[1], 0x2222);
    EXPECT_EQ(master.WriteSingleWait(7, 33, 5), 4);
    // The write to address 0 returns done without waiting for an answer, and the peer still sees
    // it as the third frame.
    EXPECT_EQ(master.WriteSingle(0, 33, 6), 4);
    ASSERT_EQ(peer.WaitRequests(3), 3u);
    EXPECT_EQ(peer.Requests()[2].Frame, Sealed({0, 0x06, 0, 33, 0, 6}));

    // After Close every call fails without touching the line: reads and writes give 0, the setters
    // -1, and the peer never sees a fourth request.
    EXPECT_TRUE(master.Close());
    EXPECT_FALSE(master.Opened());
    EXPECT_EQ(master.Handle(), nullptr);
    EXPECT_FALSE(master.Close());
    EXPECT_EQ(master.ReadRegisters(7, 32, words, 2), 0);
    EXPECT_EQ(master.WriteSingleWait(7, 33, 5), 0);
    EXPECT_EQ(master.SetSpeed(9600), -1);
    EXPECT_EQ(master.Discarded(), -1);
    EXPECT_EQ(peer.Requests().size(), 3u);
}

TEST(MBMaster, GapBeforeEveryRequestIsTheLinesFrameSilence) {
    PtyPair pty;
    TMBMasterRTU master;
    ASSERT_TRUE(master.Open(QString::fromStdString(pty.Path())));
    for (const int baud : {9600, 19200, 38400, 115200, 921600}) {
        SCOPED_TRACE(baud);
        ASSERT_EQ(master.SetSpeed(baud), 0);
        // Worked at 9600 baud: a character takes 1.042 ms and the silence 3.646 ms, so CharSpace
        // must lie in [3.5, 4.5); at 115200 the 1.75 ms floor is 20.16 characters of 86.8 µs, so
        // CharSpace lies in [20.16, 21.16).
        const double charSeconds = 10.0 / baud;
        // 3.5 characters, or 1.75 ms once characters are short; never a whole character more.
        const double silence = baud > 19200 ? 0.00175 : 3.5 * charSeconds;
        const double gap = static_cast<const TMBConnection *>(master.Handle())->CharSpace * charSeconds;
        EXPECT_GE(gap, silence);
        EXPECT_LT(gap, silence + charSeconds);
    }
}

TEST(MBMaster, OpenOfAMissingDeviceFails) {
    TMBMasterRTU master;
    EXPECT_FALSE(master.Open(QStringLiteral("/nonexistent/ttyS7")));
    EXPECT_FALSE(master.Opened());
    EXPECT_EQ(master.Handle(), nullptr);
}

// With the library absent, Open and Close fail and reads and writes return 0.
TEST(MBMaster, WithoutTheLibraryNothingIsCalled) {
    TMBMasterRTU master(QStringLiteral(MERVALO_BIN_DIR "/no_such_modbus.so"));
    EXPECT_EQ(master.MBdllOpened(), nullptr);
    EXPECT_FALSE(master.Open(QStringLiteral("/dev/null")));
    EXPECT_FALSE(master.Opened());
    EXPECT_FALSE(master.Close());
    std::uint16_t w[1] = {};
    EXPECT_EQ(master.ReadRegisters(1, 0, w, 1), 0);
    EXPECT_EQ(master.WriteSingle(1, 0, 1), 0);
}

// A library lacking even one bound name is treated as absent altogether, and exactly one error
// entry names the missing export in quotes.
TEST(MBMaster, LibraryLackingACalledNameIsTreatedAsAbsentAndLogged) {
    TStatusLog::Instance().Clear();
    TMBMasterRTU master(QStringLiteral(MERVALO_BIN_DIR "/mb_incomplete.so"));
    EXPECT_EQ(master.MBdllOpened(), nullptr);
    EXPECT_FALSE(master.IsBound("OpenModBusRTUMaster"));
    EXPECT_FALSE(master.Open(QStringLiteral("/dev/null")));
    const auto entries = TStatusLog::Instance().Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Level, TLogLevel::Error);
    EXPECT_TRUE(entries[0].Text.contains(QStringLiteral("\"SetMBnoRetry\""))) << entries[0].Text.toStdString();
}

// Codes outside 0 to 9, on either side, map to MBSTAT_UNKNOWN.
TEST(MBMaster, StatusNamesAreUpperCased) {
    EXPECT_EQ(TMBMasterRTU::StatusName(0), QStringLiteral("MBASK_NOTEXIST"));
    EXPECT_EQ(TMBMasterRTU::StatusName(4), QStringLiteral("MBASK_DONE"));
    EXPECT_EQ(TMBMasterRTU::StatusName(7), QStringLiteral("MBANS_CRCERROR"));
    EXPECT_EQ(TMBMasterRTU::StatusName(9), QStringLiteral("MBANS_EXCEPTION"));
    EXPECT_EQ(TMBMasterRTU::StatusName(10), QStringLiteral("MBSTAT_UNKNOWN"));
    EXPECT_EQ(TMBMasterRTU::StatusName(-1), QStringLiteral("MBSTAT_UNKNOWN"));
}
