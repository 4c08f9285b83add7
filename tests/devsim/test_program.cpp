// mervalo_devsim as a master meets it: the program is started on a link in a temporary folder
// and libmodbus talks to it over that link.

#include "DevsimProcess.h"

#include "FieldDevice.h"
#include "Installation.h"

#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>

using namespace mervalo;
using namespace mervalo::devsim;
using namespace mervalo::devsim::test;

namespace {

// Each test gets a new temporary folder. The program puts its link there and the client connects
// through it. Members are destroyed in reverse order: client, then process, then folder.
class DevsimProgram : public ::testing::Test {
protected:
    std::string LinkPath() const { return dir.path().toStdString() + "/line"; }

    // Starts the program with the arguments; the client is connected once it is ready.
    void Start(const std::vector<std::string> &args, int timeoutMs = 300) {
        // The client is only created once the program reports ready. timeoutMs goes to the client;
        // the fault tests pass 200 so a 600 ms delay exceeds it.
        process = std::make_unique<DevsimProcess>(dir.path().toStdString(), LinkPath(), args);
        ASSERT_TRUE(process->WaitReady()) << process->Output();
        client = std::make_unique<ModbusClient>(LinkPath(), timeoutMs);
        ASSERT_TRUE(client->Ok());
    }

    // The client closes before the program is stopped. A clean stop must return 0 and remove the
    // link; lstat is used so that even a dangling link would count as left behind.
    void TearDown() override {
        client.reset();
        if (process) {
            EXPECT_EQ(process->Stop(), 0) << process->Output();
            struct stat st {};
            EXPECT_NE(lstat(LinkPath().c_str(), &st), 0) << "the link is removed at exit";
        }
    }

    QTemporaryDir dir;
    std::unique_ptr<DevsimProcess> process;
    std::unique_ptr<ModbusClient> client;
};

// Register 32 holds each unit's address and 33 its code. Address 12 gets no answer at all, so the
// read times out.
TEST_F(DevsimProgram, EveryDemoUnitAnswersWithItsAddressAndCode) {
    Start({"--no-pacing"});
    const std::map<int, int> codes{{1, 80}, {2, 98}, {3, 100}, {4, 100}, {5, 104}, {6, 122}, {7, 122}, {8, 107}, {9, 156}};
    for (auto [address, code] : codes)
        EXPECT_EQ(client->Read(address, 32, 2), (std::vector<std::uint16_t>{static_cast<std::uint16_t>(address), static_cast<std::uint16_t>(code)}))
            << "unit at " << address;
    EXPECT_TRUE(client->Read(12, 33, 1).empty()) << "the deleted unit is off the line";
    EXPECT_EQ(client->Error(), ETIMEDOUT);
}

TEST_F(DevsimProgram, ValuesAreTheSimulationsAtTheSimulatedInstant) {
    // A time scale of 0 holds the simulated time at the start instant, so a device built from the
    // same definition at that instant must give the same first 12 registers.
    Start({"--no-pacing", "--start", "2025-06-11T11:09:00", "--time-scale", "0"});
    TLineDefinition def;
    std::string error;
    ASSERT_TRUE(LoadLineDefinition(std::string(MERVALO_RESOURCES_DIR) + "/demo/types.xml",
                                   std::string(MERVALO_RESOURCES_DIR) + "/demo/main.xml", {}, def, error));
    TManualClock at(EncodeDateTime(2025, 6, 11, 11, 9, 0));
    for (const TDeviceSpec &deviceDef : def.Units) {
        TFieldDevice expected(deviceDef, at);
        std::vector<std::uint16_t> words;
        ASSERT_EQ(expected.Read(0, 12, words), 0);
        EXPECT_EQ(client->Read(deviceDef.Address, 0, 12), words) << "unit at " << deviceDef.Address;
    }
    // Boiler room temperatures, tenths of a degree inside the installed limits.
    const std::vector<std::uint16_t> temps = client->Read(2, 0, 4);
    ASSERT_EQ(temps.size(), 4u);
    EXPECT_TRUE(static_cast<std::int16_t>(temps[0]) >= 50 && static_cast<std::int16_t>(temps[0]) <= 400) << temps[0];
    EXPECT_TRUE(static_cast<std::int16_t>(temps[1]) >= -300 && static_cast<std::int16_t>(temps[1]) <= 400) << temps[1];
}

TEST_F(DevsimProgram, ValuesMoveWithTheClock) {
    // At scale 120 the simulated clock runs two minutes per real second, so values change well
    // within the wait.
    Start({"--no-pacing", "--time-scale", "120"});
    const std::vector<std::uint16_t> first = client->Read(2, 0, 4);
    ASSERT_EQ(first.size(), 4u);
    EXPECT_TRUE(mervalo::test::WaitUntil([&] {
        const auto now = client->Read(2, 0, 4);
        return !now.empty() && now != first;
    }));
}

TEST_F(DevsimProgram, WritesRegistersAndRefusesWhatADeviceWould) {
    Start({"--no-pacing"});
    ASSERT_TRUE(client->Write(1, 40, 725));
    EXPECT_EQ(client->Read(1, 40, 1), (std::vector<std::uint16_t>{725}));
    ASSERT_TRUE(client->WriteMany(1, 40, {650, 1}));
    EXPECT_EQ(client->Read(1, 40, 2), (std::vector<std::uint16_t>{650, 1}));

    // Register 33 (the code) and a measured value refuse writes as illegal addresses, as does a
    // read from 300. A two-register write from 32 is an illegal address, while a single write of 0
    // to 32 is an illegal value, and the address stays 3.
    EXPECT_FALSE(client->Write(1, 33, 5));
    EXPECT_EQ(client->Error(), EMBXILADD);
    EXPECT_FALSE(client->Write(2, 0, 5)) << "a measured value";
    EXPECT_EQ(client->Error(), EMBXILADD);
    EXPECT_TRUE(client->Read(2, 300, 2).empty());
    EXPECT_EQ(client->Error(), EMBXILADD);
    EXPECT_FALSE(client->WriteMany(3, 32, {7, 7}));
    EXPECT_EQ(client->Error(), EMBXILADD);
    EXPECT_FALSE(client->Write(3, 32, 0));
    EXPECT_EQ(client->Error(), EMBXILVAL);
    EXPECT_EQ(client->Read(3, 32, 1), (std::vector<std::uint16_t>{3})) << "refused writes change nothing";
}

TEST_F(DevsimProgram, ReportsItsIdentification) {
    Start({"--no-pacing"});
    modbus_set_slave(client->Ctx(), 5);
    std::uint8_t id[64] = {};
    // The identification is 48 bytes. Bytes 2 and 3 hold the unit's code (104 for unit 5), byte 4
    // marks a field device, and bytes 10 to 15 a six-character name.
    ASSERT_EQ(modbus_report_slave_id(client->Ctx(), sizeof id, id), 48);
    EXPECT_EQ(id[0], 'M');
    EXPECT_EQ((id[2] << 8) | id[3], 104);
    EXPECT_EQ(id[4], 1) << "a field device";
    EXPECT_EQ(std::string(id + 10, id + 16), "MERVO ");
}

// Waiting devices answer at 255, one at a time. Writing register 32 there moves the first to
// address 10 and brings the next to 255. The same write moves a unit already on the line, and its
// old address goes silent.
TEST_F(DevsimProgram, DevicesMoveThroughRegister32AndNewOnesWaitAt255) {
    Start({"--no-pacing", "--new-device", "2", "--new-device", "8"});
    EXPECT_EQ(client->RawRead(255, 33, 1), (std::vector<std::uint16_t>{100}));
    ASSERT_TRUE(client->RawWrite(255, 32, 10));
    EXPECT_EQ(client->Read(10, 32, 2), (std::vector<std::uint16_t>{10, 100}));
    EXPECT_EQ(client->RawRead(255, 33, 1), (std::vector<std::uint16_t>{107})) << "the next device is connected";

    ASSERT_TRUE(client->Write(3, 32, 20));
    EXPECT_EQ(client->Read(20, 33, 1), (std::vector<std::uint16_t>{100}));
    EXPECT_TRUE(client->Read(3, 33, 1).empty());
    EXPECT_EQ(client->Error(), ETIMEDOUT);
}

TEST_F(DevsimProgram, BroadcastAddressWritePutsEveryDeviceAtOneAddress) {
    Start({"--no-pacing"}, 200);
    // Address 0 is the Modbus broadcast, so every device takes 254 and none replies.
    modbus_set_slave(client->Ctx(), 0);
    modbus_write_register(client->Ctx(), 32, 254);  // no answer comes; libmodbus may wait for one
    EXPECT_TRUE(client->Read(1, 33, 1).empty());
    EXPECT_EQ(client->Error(), ETIMEDOUT);
    // A one-register answer is 7 bytes (address, function, count, two data bytes, two CRC bytes).
    // The line carries that many, but nine overlapping answers leave nothing that checks out.
    const Bytes answer = client->RawAnswer({254, 3, 0, 33, 0, 1});
    EXPECT_EQ(answer.size(), 7u);
    EXPECT_TRUE(Unsealed(answer).empty()) << "nine devices answer at once";
}

// Decodes a record's packed time into (month, day, hour, minute) and the year's two low bits.
struct PackedTime {
    int yearBits, month, day, hour, minute;
};
// Bits 4 to 5 of the first byte are the year bits and its low nibble the month. The top five bits
// of the second byte are the day. The hour takes the second byte's low three bits and the third
// byte's top two. The minute is the third byte's low six bits.
PackedTime Unpack(const std::uint8_t *b) {
    return {(b[0] >> 4) & 3, b[0] & 0x0F, b[1] >> 3, ((b[1] & 7) << 2) | (b[2] >> 6), b[2] & 0x3F};
}

TEST_F(DevsimProgram, DataLoggerRecordsWhileTheTerminalIsAway) {
    // Ten simulated minutes per real second.
    Start({"--no-pacing", "--start", "2025-06-11T11:09:00", "--time-scale", "600"});
    // Three separate single-register writes: parameters to 0x8001 and 0x8002 first, the command
    // word to 0x8000 last.
    auto command = [&](std::uint16_t cmd, std::uint16_t p1, std::uint16_t p2 = 0) {
        return client->RawWrite(255, 0x8001, p1) && client->RawWrite(255, 0x8002, p2) && client->RawWrite(255, 0x8000, cmd);
    };
    const auto version = client->RawRead(255, 0x800C, 1);
    ASSERT_EQ(version.size(), 1u);
    EXPECT_EQ(version[0] >> 8, 0) << "major version 1";
    EXPECT_EQ(version[0] & 0x0F, 1) << "128 KB";
    const auto clockWords = client->RawRead(255, 0x8004, 3);
    ASSERT_EQ(clockWords.size(), 3u);
    EXPECT_EQ(clockWords[0], (1 << 12) | (6 << 8) | 11);
    // A read at the unused 0x800A answers with exception 2, and an unknown command word with
    // exception 3.
    EXPECT_EQ(client->Raw({255, 3, 0x80, 0x0A, 0, 1}), (Bytes{255, 0x83, 2})) << "no register there";
    EXPECT_EQ(client->Raw({255, 6, 0x80, 0x00, 0x0F, 0x00}), (Bytes{255, 0x86, 3})) << "no such command";

    ASSERT_TRUE(command(0x0100, 0));
    ASSERT_TRUE(command(0x0700, 0x0001));  // one minute
    ASSERT_TRUE(command(0x0900, 2, 0));
    ASSERT_TRUE(command(0x0900, 3, 10));
    ASSERT_TRUE(command(0x0900, 12, 0));  // nobody there: invalid samples
    ASSERT_TRUE(command(0x0200, 0));
    // The hand-over parameter is the logger's own time word from 0x8005, so it matches whatever
    // simulated minute has been reached.
    const auto now = client->RawRead(255, 0x8005, 1);
    ASSERT_EQ(now.size(), 1u);
    ASSERT_TRUE(command(0x0500, now[0]));

    // Three entries give a table of 4 + 12 + 1 = 17 bytes; each record is 4 + 1 + 6 = 11.
    const int table = 4 + 3 * 4 + 1, record = 4 + 1 + 3 * 2;
    int used = 0;
    ASSERT_TRUE(mervalo::test::WaitUntil([&] {
        const auto state = client->RawRead(255, 0x8008, 2);
        used = state.size() == 2 ? ((state[0] & 0xFF) << 16) | state[1] : 0;
        return used >= table + 5 * record;
    }));
    // After 0x0600 the used count must be the table plus whole records.
    ASSERT_TRUE(command(0x0600, 0));
    const auto state = client->RawRead(255, 0x8008, 2);
    ASSERT_EQ(state.size(), 2u);
    const int status = state[0] >> 8;
    EXPECT_TRUE(status % 2 == 0 && status != 0x20 && status != 0x21) << status;
    used = ((state[0] & 0xFF) << 16) | state[1];
    ASSERT_EQ((used - table) % record, 0);

    // Read out as the terminal does: page by page, at most 32 registers a request.
    Bytes memory;
    // Chunks of 32 registers are 64 bytes, so d stays at 0, 64, 128 or 192 and the shortening
    // condition never applies here.
    for (int offset = 0; offset < used;) {
        const int d = offset % 256;
        int count = 32;
        if (255 - d < count) count = (255 - d) / 2;
        ASSERT_TRUE(client->RawWrite(255, 0x8007, static_cast<std::uint16_t>(offset / 256)));
        const auto words = client->RawRead(255, static_cast<std::uint16_t>(0x8100 + d / 2), static_cast<std::uint16_t>(count));
        ASSERT_EQ(words.size(), static_cast<std::size_t>(count));
        for (std::uint16_t w : words) {
            memory.push_back(static_cast<std::uint8_t>(w >> 8));
            memory.push_back(static_cast<std::uint8_t>(w & 0xFF));
        }
        offset += 2 * count;
    }
    ASSERT_GE(memory.size(), static_cast<std::size_t>(used));
    EXPECT_EQ(Bytes(memory.begin() + 4, memory.begin() + table), (Bytes{0x11, 2, 0, 0, 0x11, 3, 0, 10, 0x11, 12, 0, 0, 0xFF}));

    TLineDefinition def;
    std::string error;
    ASSERT_TRUE(LoadLineDefinition(std::string(MERVALO_RESOURCES_DIR) + "/demo/types.xml",
                                   std::string(MERVALO_RESOURCES_DIR) + "/demo/main.xml", {}, def, error));
    TManualClock unused(0);
    std::map<int, std::unique_ptr<TFieldDevice>> devices;
    for (const TDeviceSpec &s : def.Units) devices[s.Address] = std::make_unique<TFieldDevice>(s, unused);

    int previousMinute = -1;
    // Each record must carry the '?' marker and the date 11 June with year bits 2025 & 3. Its
    // minutes must follow one another from 11:10, and its values must match the simulated devices
    // at the record's own minute.
    for (int r = table; r + record <= used; r += record) {
        const std::uint8_t *rec = memory.data() + r;
        ASSERT_EQ(rec[0], '?');
        const PackedTime t = Unpack(rec + 1);
        EXPECT_EQ(t.yearBits, 2025 & 3);
        EXPECT_EQ(t.month, 6);
        EXPECT_EQ(t.day, 11);
        const int minute = t.hour * 60 + t.minute;
        EXPECT_GE(minute, 11 * 60 + 10);
        if (previousMinute >= 0) {
            EXPECT_EQ(minute, previousMinute + 1) << "one record a minute";
        }
        previousMinute = minute;
        // Only the first two bits are set; the third entry's address has no device.
        EXPECT_EQ(rec[4], 0xC0) << "the third register has no device";
        const TDateTime at = EncodeDateTime(2025, 6, 11, t.hour, t.minute, 0);
        std::uint16_t v2 = 0, v3 = 0;
        devices[2]->RegisterAt(0, at, v2);
        devices[3]->RegisterAt(10, at, v3);
        EXPECT_EQ(WordAt(memory, static_cast<std::size_t>(r + 5)), v2);
        EXPECT_EQ(WordAt(memory, static_cast<std::size_t>(r + 7)), v3);
    }

    ASSERT_TRUE(command(0x0100, 0));
    EXPECT_TRUE(mervalo::test::WaitUntil([&] {
        const auto s = client->RawRead(255, 0x8008, 2);
        // Idle means an even status byte and both parts of the used count at 0.
        return s.size() == 2 && (s[0] >> 8) % 2 == 0 && s[1] == 0 && (s[0] & 0xFF) == 0;
    })) << "cleared and idle";
}

TEST_F(DevsimProgram, FramesRequestsByLengthOrByTheSilenceAfterThem) {
    Start({"--no-pacing", "--verbose"});
    // A torn request ends with the line's silence and is dropped; the next one is whole.
    const std::uint8_t torn[] = {2, 3, 0};
    // The three bytes go straight onto the socket, outside libmodbus. The verbose trace shows them
    // as one received frame once the silence ends it.
    ASSERT_EQ(write(modbus_get_socket(client->Ctx()), torn, sizeof torn), 3);
    ASSERT_TRUE(mervalo::test::WaitUntil([&] { return process->Output().find("<- 02 03 00 \n") != std::string::npos; }))
        << process->Output();
    EXPECT_EQ(client->Read(2, 33, 1), (std::vector<std::uint16_t>{98}));
    // A function whose length the devices cannot know is also taken whole after the silence.
    EXPECT_EQ(client->Raw({2, 0x2B, 0x0E, 1, 0}), (Bytes{2, 0xAB, 1}));
    EXPECT_EQ(client->Read(3, 33, 1), (std::vector<std::uint16_t>{100}));
}

struct FaultCase {
    const char *name;
    std::vector<std::string> args;
    std::vector<int> slaves;
    // Parallel to `slaves`: one expected result for each request, in order.
    std::vector<int> errors;  // 0: the answer came
};

class DevsimFaults : public DevsimProgram, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(DevsimFaults, MasterSeesTheFault) {
    std::vector<std::string> args{"--no-pacing"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    Start(args, 200);
    for (std::size_t i = 0; i < GetParam().slaves.size(); ++i) {
        const bool answered = !client->Read(GetParam().slaves[i], 33, 1).empty();
        EXPECT_EQ(answered ? 0 : client->Error(), GetParam().errors[i]) << "request " << i;
    }
}

// Each case is named after its `name` field. Dropping or corrupting every request gives a timeout
// or a bad CRC. Dropping every second one fails only the middle request. A fault address limits
// drops to unit 2. A 600 ms delay exceeds the 200 ms timeout.
INSTANTIATE_TEST_SUITE_P(
    Options, DevsimFaults,
    ::testing::Values(FaultCase{"Dropped", {"--drop-every", "1"}, {2}, {ETIMEDOUT}},
                      FaultCase{"Corrupted", {"--corrupt-every", "1"}, {2}, {EMBBADCRC}},
                      FaultCase{"EverySecondDropped", {"--drop-every", "2"}, {2, 2, 2}, {0, ETIMEDOUT, 0}},
                      FaultCase{"OneAddressOnly", {"--drop-every", "1", "--fault-address", "2"}, {3, 2, 3}, {0, ETIMEDOUT, 0}},
                      FaultCase{"DelayedBeyondTheTimeout", {"--delay-ms", "600"}, {2}, {ETIMEDOUT}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DevsimProgram, PacedAnswerTakesAtLeastItsLineTime) {
    // At 9600 baud with no --no-pacing, answers take their line time.
    Start({"--baud", "9600"}, 2000);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(client->Read(2, 0, 60).size(), 60u);
    // A read of 60 registers sends 8 request bytes and gets 3 + 120 + 2 = 125 back; 133 characters
    // of 10 bits at 9600 baud is about 138.5 ms.
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    // 8 request and 125 answer characters of 10 bits at 9600 baud.
    EXPECT_GE(ms, 133 * 10 * 1000.0 / 9600);
}

TEST_F(DevsimProgram, RunsAtTheInstallationsSpeedUnlessToldOtherwise) {
    // The demo installation's master runs its line at 19200 baud (scripts/demo --line starts
    // the simulator without --baud).
    struct Case {
        std::vector<std::string> args;
        const char *banner;
    };
    // Both runs share one folder. TearDown is called by hand to stop the program and check the
    // link, and `process` is reset so the fixture's own TearDown does not stop it twice.
    for (const Case &c : {Case{{"--no-pacing"}, ", 19200 baud"}, Case{{"--no-pacing", "--baud", "4800"}, ", 4800 baud"}}) {
        Start(c.args);
        EXPECT_NE(process->Output().find(c.banner), std::string::npos) << process->Output();
        TearDown();
        process.reset();
    }
}

TEST_F(DevsimProgram, LeavesAloneWhatIsNotAPseudoTerminalLink) {
    const std::string path = LinkPath();
    { std::ofstream(path) << "keep me"; }
    DevsimProcess overFile(dir.path().toStdString(), path, {"--no-pacing"});
    EXPECT_EQ(overFile.WaitExit(), 1);
    EXPECT_NE(overFile.Output().find("not a symbolic link"), std::string::npos) << overFile.Output();
    std::ifstream in(path);
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "keep me");

    unlink(path.c_str());
    const std::string other = dir.path().toStdString() + "/other";
    // A link pointing elsewhere in the folder likewise ends the program with 1, and the link's
    // target is kept as it was.
    ASSERT_EQ(symlink(other.c_str(), path.c_str()), 0);
    DevsimProcess overLink(dir.path().toStdString(), path, {"--no-pacing"});
    EXPECT_EQ(overLink.WaitExit(), 1);
    char target[256] = {};
    ASSERT_GT(readlink(path.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), other);
    unlink(path.c_str());
}

TEST_F(DevsimProgram, ReplacesAStaleLinkAndEndsCleanlyOnInterrupt) {
    // A link to a pseudo-terminal entry that does not exist is replaced at start. SIGINT then ends
    // the program with status 0, and its output contains "requests".
    ASSERT_EQ(symlink("/dev/pts/987654", LinkPath().c_str()), 0);
    Start({"--no-pacing"});
    EXPECT_EQ(client->Read(9, 33, 1), (std::vector<std::uint16_t>{156}));
    client.reset();
    EXPECT_EQ(process->Stop(SIGINT), 0);
    EXPECT_NE(process->Output().find("requests"), std::string::npos) << process->Output();
}

}  // namespace
