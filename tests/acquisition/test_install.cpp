// The installation logic against the device simulator: address scan order, automatic
// addressing of devices waiting at 255, taking over a device at a taken address, confirming
// and discarding, and the reset by broadcast.

#include "DevsimLine.h"

#include "acquisition/DevJobs.h"
#include "acquisition/InstallLogic.h"
#include "acquisition/MBMaster.h"
#include "acquisition/MBOpThr.h"
#include "model/UnitV4.h"
#include "support/RecordingMainWindowPort.h"
#include "support/ScriptedUserDialogs.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

using namespace mervalo;
using namespace mervalo::test;

namespace {

// The form as the installation logic sees it: records what it was told.
class RecordingForm : public IInstallForm {
public:
    void Prepare(bool firstInstall) override {
        std::lock_guard lock(m_);
        prepared_.push_back(firstInstall);
    }
    void SetLogic(TInstallLogic *logic) override { logicSet_ = logic; }
    // Refresh records the scan address only while the logic is in PhScan, the address is non-zero
    // and it differs from the last one recorded. Several refreshes at the same address therefore
    // add one entry, so Scanned() lists each asked address once, in order.
    void Refresh() override {
        std::lock_guard lock(m_);
        ++refreshes_;
        // Reads the pointer that Bench::Install stores, not the one passed to SetLogic, so the
        // scan order is recorded even if SetLogic is never called.
        TInstallLogic *l = logic;
        if (l && l->Phase() == TInstallLogic::PhScan) {
            const int a = l->ScanAddress();
            if (a != 0 && (scanned_.empty() || scanned_.back() != a)) scanned_.push_back(a);
        }
    }
    void SetLoggerLine(const QString &text) override {
        std::lock_guard lock(m_);
        loggerLine_ = text;
    }
    void EndModal(bool ok) override {
        std::lock_guard lock(m_);
        ended_.push_back(ok ? "ok" : "cancel");
    }
    void InstallEnded() override {
        std::lock_guard lock(m_);
        ended_.push_back("ended");
    }
    int ComPort() const override { return 1; }
    int BaudRate() const override { return 9600; }

    std::vector<int> Scanned() const {
        std::lock_guard lock(m_);
        return scanned_;
    }
    void ClearScanned() {
        std::lock_guard lock(m_);
        scanned_.clear();
    }
    std::vector<std::string> Ended() const {
        std::lock_guard lock(m_);
        return ended_;
    }
    QString LoggerLine() const {
        std::lock_guard lock(m_);
        return loggerLine_;
    }

    // Atomic because the test thread stores it while Refresh may read it on the logic's own
    // thread.
    std::atomic<TInstallLogic *> logic{nullptr};
    std::atomic<TInstallLogic *> logicSet_{nullptr};

private:
    mutable std::mutex m_;
    std::vector<bool> prepared_;
    int refreshes_ = 0;
    std::vector<int> scanned_;
    QString loggerLine_;
    std::vector<std::string> ended_;
};

// The simulator, the demo installation and an operations thread with its port open on the line.
struct Bench {
    // A timeout of 150 keeps unanswered addresses short during a scan. `open` is true only when
    // the simulator is ready and OpenPort returns 0, and every test asserts it before going on.
    Bench(const QString &name, std::vector<std::string> devsimArgs) : line(std::move(devsimArgs)), demo(name) {
        demo.root.Params.Timeout = 150;
        op = std::make_unique<TMBOpThr>(&demo.root, QuickLine(), &port, nullptr);
        open = line.Ready() && op->OpenPort(line.Path()) == 0;
    }
    // Units are only marked deleted, not removed, so Units.Count() stays the same while their
    // addresses count as free again.
    void DeleteUnitsAt(std::initializer_list<int> addresses) {
        for (int i = 0; i < demo.root.Units.Count(); ++i)
            for (int a : addresses)
                if (demo.root.Units.At(i)->MBAddress == a) demo.root.Units.At(i)->MarkDeleted();
    }
    // form.logic is set before the caller calls Start, so the form's Refresh can already see the
    // phase and scan address.
    std::unique_ptr<TInstallLogic> Install(bool first) {
        auto logic = std::make_unique<TInstallLogic>(&demo.root, first, op.get(), &form, &port, &dialogs);
        form.logic = logic.get();
        return logic;
    }
    // Address -> type id of the found units.
    std::map<int, int> Found() const {
        std::map<int, int> out;
        for (const auto &u : demo.root.FoundUnits.Units()) out[u->MBAddress] = u->TypeId;
        return out;
    }
    // Returns -100 if the detection job could not be started within WaitUntil's limit. Otherwise
    // it waits up to 5000 ms and returns the job's status. The tests read 4 as a device answering
    // and 5 as none answering.
    int Detect(std::uint8_t address) {
        TDevDetect &job = *op->Detect;
        // An abandoned job of the logic may still be on the line.
        if (!WaitUntil([&] { return job.Start(address) == 0; })) return -100;
        job.DoneEvent.WaitFor(5000);
        return job.Status;
    }

    DevsimLine line;
    DemoRoot demo;
    RecordingMainWindowPort port;
    ScriptedUserDialogs dialogs;
    RecordingForm form;
    std::unique_ptr<TMBOpThr> op;
    bool open = false;
};

bool Contains(const std::vector<int> &v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

// Units are installed at 1..9. NextFreeAddress(n) gives the first address above n held by neither
// an installed nor a found unit, and 254 when nothing is left.
TEST(InstallLogic, NextFreeAddressSkipsInstalledAndFoundUnitsButNotDeletedOnes) {
    DemoRoot demo(QStringLiteral("install-free"));
    // No port is opened; this test only calls NextFreeAddress and FoundUnits.
    TMBOpThr op(&demo.root, QuickLine(), nullptr, nullptr, std::make_unique<TMBMasterRTU>(QStringLiteral("/nonexistent/modbus.so")));
    TInstallLogic logic(&demo.root, false, &op, nullptr);
    // Installed at 1..9; the unit at 12 is deleted.
    EXPECT_EQ(logic.NextFreeAddress(0), 10);
    ASSERT_NE(demo.root.FoundUnits.AddDetectedUnit(demo.root.Units.At(0)->Type->DevCode, 10), nullptr);
    // The found unit added at 10 blocks 10 just as an installed one would, so the answer moves to
    // 11.
    EXPECT_EQ(logic.NextFreeAddress(0), 11);
    EXPECT_EQ(logic.NextFreeAddress(11), 12) << "a deleted unit's address is free";
    EXPECT_EQ(logic.NextFreeAddress(253), 254);
    EXPECT_EQ(logic.NextFreeAddress(254), 254) << "none left gives 254";
}

TEST(InstallLogic, AddressScanAsksFreeAddressesInOrderAndClosingDiscardsTheFinds) {
    Bench b(QStringLiteral("install-scan"), {"--no-logger"});
    ASSERT_TRUE(b.open);
    // After this the scan skips 1, 2 and 4 and asks 3, then 5, 6, and so on. Only the first eight
    // asked addresses are checked because the scan goes on past 11.
    b.DeleteUnitsAt({3, 5, 6, 7, 8, 9});  // installed: 1, 2, 4; the simulator still has 3 and 5..9
    const int installed = b.demo.root.Units.Count();
    auto logic = b.Install(false);
    logic->Start();
    logic->PrepareForm();
    EXPECT_TRUE(WaitUntil([&] { return logic->Phase() == TInstallLogic::PhAuto; }));
    // The simulator runs with --no-logger, so the form is told there is no data logger.
    EXPECT_TRUE(WaitUntil([&] { return b.form.LoggerLine() == QStringLiteral("Data logger: NONE"); }));

    logic->RequestScan();
    ASSERT_TRUE(WaitUntil([&] { return Contains(b.form.Scanned(), 11); }, 20000));
    const std::vector<int> scanned = b.form.Scanned();
    EXPECT_EQ(std::vector<int>(scanned.begin(), scanned.begin() + 8), (std::vector<int>{3, 5, 6, 7, 8, 9, 10, 11}));
    ASSERT_TRUE(WaitUntil([&] { return logic->FoundCount() == 6; }));
    // Each address maps to the type id the simulator reports for the device found there.
    const std::map<int, int> found{{3, 2}, {5, 3}, {6, 4}, {7, 4}, {8, 8}, {9, 68}};
    EXPECT_EQ(b.Found(), found);
    EXPECT_GE(b.port.Count(WM_INSTALL_LIST_CHANGED), 6u);

    // "Scan network" again: back to automatic addressing; the next scan starts at the first free address.
    logic->RequestScan();
    ASSERT_TRUE(WaitUntil([&] { return logic->Phase() == TInstallLogic::PhAuto; }));
    b.form.ClearScanned();
    logic->RequestScan();
    ASSERT_TRUE(WaitUntil([&] { return !b.form.Scanned().empty(); }));
    // The scan starts at 10, not 3, because the six finds of the first scan still occupy 3 and
    // 5..9 until the form is closed.
    EXPECT_EQ(b.form.Scanned().front(), 10);

    // Closing the form while scanning adopts nothing.
    logic->RequestFinish();
    ASSERT_TRUE(WaitUntil([&] { return b.form.Ended() == std::vector<std::string>{"ended"}; }));
    EXPECT_EQ(b.demo.root.Units.Count(), installed);
    EXPECT_EQ(b.demo.root.FoundUnits.Count(), 0);
    EXPECT_EQ(b.port.Count(WM_UNITS_RELOADED), 0u);
}

// Every address from 1 to 252 is taken, so only 253 and 254 can be scanned. The logic must stop
// idle at 254 in PhScan rather than go on.
TEST(InstallLogic, ScanPastTheLastAddressSendsNothingMore) {
    Bench b(QStringLiteral("install-scan-end"), {"--no-logger"});
    ASSERT_TRUE(b.open);
    // Every address but 253 and 254 taken by installed units.
    for (int a = 10; a <= 252; ++a) b.demo.root.Units.AddUnit(b.demo.root.Units.At(0)->Type, a, 1000 + a);
    auto logic = b.Install(false);
    logic->Start();
    logic->PrepareForm();
    ASSERT_TRUE(WaitUntil([&] { return logic->Phase() == TInstallLogic::PhAuto; }));
    logic->RequestScan();
    ASSERT_TRUE(WaitUntil([&] { return logic->ScanAddress() == 254 && logic->Idle(); }));
    EXPECT_EQ(b.form.Scanned(), (std::vector<int>{253, 254}));
    EXPECT_EQ(logic->Phase(), TInstallLogic::PhScan);
    // Detect succeeding shows the logic no longer holds the shared detection job.
    EXPECT_EQ(b.Detect(1), 4) << "the operations thread's detection job is free again";
}

// Two new devices wait at 255. Automatic addressing first tries 5, the first free address, and is
// refused because the simulator still has a device there. That device is taken over at 5, and the
// waiting devices go to 10 and 11.
TEST(InstallLogic, AutomaticAddressingMovesNewDevicesToFreeAddressesAndConfirmingAdoptsThem) {
    Bench b(QStringLiteral("install-auto"), {"--no-logger", "--new-device", "1", "--new-device", "2"});
    ASSERT_TRUE(b.open);
    // The device at 5 is in neither list now: the first move onto 5 is refused, and the device
    // there is taken over at its address.
    b.DeleteUnitsAt({5});
    auto logic = b.Install(false);
    logic->Start();
    logic->PrepareForm();
    ASSERT_TRUE(WaitUntil([&] { return logic->FoundCount() == 3; }, 20000));
    const std::map<int, int> found{{5, 3}, {10, 1}, {11, 2}};
    EXPECT_EQ(b.Found(), found);
    EXPECT_EQ(logic->Phase(), TInstallLogic::PhAuto);

    logic->RequestNext();
    // After RequestNext the finds are confirmed. Finishing then ends with "ok" and "ended", adds
    // the three units, sets Installed and reloads the units once.
    ASSERT_TRUE(WaitUntil([&] { return logic->Phase() == TInstallLogic::PhConfirmed; }));
    const int before = b.demo.root.Units.Count();
    logic->RequestFinish();
    ASSERT_TRUE(WaitUntil([&] { return b.form.Ended() == std::vector<std::string>{"ok", "ended"}; }));
    EXPECT_EQ(b.demo.root.Units.Count(), before + 3);
    EXPECT_EQ(b.demo.root.FoundUnits.Count(), 0);
    EXPECT_TRUE(b.demo.root.Params.Installed);
    EXPECT_EQ(b.port.Count(WM_UNITS_RELOADED), 1u);
    for (int a : {10, 11}) {
        const TUnitV4 *u = b.demo.root.Units.FindUnitByAddress(static_cast<std::uint8_t>(a));
        ASSERT_NE(u, nullptr) << a;
        EXPECT_FALSE(u->Deleted());
    }
    // The logic is destroyed before Detect is used, so it cannot compete for the detection job.
    logic.reset();
    EXPECT_EQ(b.Detect(10), 4) << "the first new device answers at its new address";
    // Status 5 at 255 means both waiting devices were moved.
    EXPECT_EQ(b.Detect(255), 5) << "nobody is left waiting";
}

TEST(InstallLogic, ResetAsksFirstThenEmptiesTheUnitsAndMovesEveryDeviceByBroadcast) {
    Bench b(QStringLiteral("install-reset"), {"--no-logger"});
    ASSERT_TRUE(b.open);
    const int installed = b.demo.root.Units.Count();
    // A first installation starts in the first pages, where RequestScan starts automatic
    // addressing.
    auto logic = b.Install(true);
    logic->Start();
    logic->PrepareForm();
    ASSERT_TRUE(WaitUntil([&] { return logic->Phase() == TInstallLogic::PhFirstPages && logic->Idle(); }));

    // The queued answer is consumed by the question RequestReset asks. With No, the installed
    // units are kept.
    b.dialogs.QueueAnswer(MB_NO);
    logic->RequestReset();
    logic->RequestScan();  // the first pages start automatic addressing
    ASSERT_TRUE(WaitUntil([&] { return logic->Phase() == TInstallLogic::PhAuto; }));
    EXPECT_EQ(b.demo.root.Units.Count(), installed) << "answered No";

    b.dialogs.QueueAnswer(MB_YES);
    logic->RequestReset();
    logic->RequestScan();
    // With Yes, the unit list is emptied and the devices are moved by broadcast.
    ASSERT_TRUE(WaitUntil([&] { return b.demo.root.Units.Count() == 0; }));
    const auto boxes = b.dialogs.Boxes();
    // Two boxes were shown, one per reset request; the second is checked for its warning caption,
    // text and icon.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].Caption, QStringLiteral("!!WARNING!!"));
    EXPECT_TRUE(boxes[1].Text.startsWith(QStringLiteral("Attention !\n\rMervalo Soft Terminal will reset the addresses")));
    EXPECT_TRUE(boxes[1].Text.endsWith(QStringLiteral("\"Searching units in the configurated network\"")));
    EXPECT_EQ(boxes[1].Icon, TMsgIcon::Question);
    logic.reset();
    // Status 5 at 1 and an answer at 254 show the broadcast moved the device at 1 to 254.
    EXPECT_EQ(b.Detect(1), 5) << "no device is left at its old address";
    EXPECT_NE(b.Detect(254), 5) << "they all answer at 254";
}

}  // namespace
