// Executing a register group through the real library against a scripted device whose
// register n holds 0x100 + n (plus a per-test offset).

#include "acquisition/Ask.h"
#include "acquisition/MBMaster.h"
#include "modbus/PtyPeer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <utility>

using namespace mervalo;
using namespace mbtest;

namespace {

// Each test gets a scripted device on the master side of a pseudo-terminal pair and a Modbus RTU
// master opened on that device's path. The peer records every request frame it receives, in order.
class AskOverPty : public ::testing::Test {
protected:
    void SetUp() override {
        // The handler reads the start register from the request word at byte 2 and the count from
        // the word at byte 4. It answers register n with offset_ + 0x100 + n, so a request of 5
        // from 105 with offset_ 0 gets 0x169 to 0x16D. A request whose start equals silentAt_ gets
        // no answer at all.
        peer_ = std::make_unique<Peer>(pty_.Master(), [this](Peer &p, const Bytes &req, int) {
            const int first = Word(req, 2);
            if (first == silentAt_) return;
            std::vector<std::uint16_t> words;
            for (int i = 0; i < Word(req, 4); ++i) words.push_back(static_cast<std::uint16_t>(offset_ + 0x100 + first + i));
            p.Send(ReadAnswer(req[0], words));
        });
        ASSERT_TRUE(master_.Open(QString::fromStdString(pty_.Path())));
        master_.SetSpeed(115200);
        master_.SetTimeouts(40);
        master_.SetRetries(1);
    }

    // Turns the recorded frames, in the order received, into (start, count) pairs so a test can
    // compare them with a Spans list.
    std::vector<std::pair<int, int>> Requests() {
        std::vector<std::pair<int, int>> out;
        for (const auto &r : peer_->Requests()) out.emplace_back(Word(r.Frame, 2), Word(r.Frame, 4));
        return out;
    }

    PtyPair pty_;
    // Both are set by the test body between cycles and read inside the peer's handler.
    std::atomic<int> offset_{0};
    std::atomic<int> silentAt_{-1};
    std::unique_ptr<Peer> peer_;
    TMBMasterRTU master_;
};

using Spans = std::vector<std::pair<int, int>>;

}  // namespace

// The span runs from 100 to 110, eleven registers, sent as 5 + 5 + 1. The unrequested registers
// 102 to 109 are read as well, and each item's words are then cut out of the span. The unit
// address 9 given to Execute appears as byte 0 of the frame.
TEST_F(AskOverPty, SpanIsReadInRequestsOfFiveAndDistributed) {
    TRegGroups groups;
    TRegGroup *g = groups.AddGroup();
    TRegToAsk *value = g->Add(100, 2, 3);
    TRegToAsk *status = g->Add(110, 1, kRegKindStatus);
    TAsk ask(&master_);
    ASSERT_EQ(ask.Execute(9, g), 0);
    EXPECT_EQ(Requests(), (Spans{{100, 5}, {105, 5}, {110, 1}}));
    EXPECT_EQ(ask.SpanStart, 100);
    EXPECT_EQ(ask.SpanCount, 11);
    EXPECT_EQ(ask.LastRegister, 110);
    EXPECT_EQ(ask.Status, 4);
    EXPECT_EQ(value->Values, (std::vector<std::uint16_t>{0x100 + 100, 0x100 + 101}));
    EXPECT_EQ(status->Values, (std::vector<std::uint16_t>{0x100 + 110}));
    for (TRegToAsk *r : {value, status}) {
        EXPECT_TRUE(r->Answered);
        EXPECT_EQ(r->AskStatus, 4);
        EXPECT_EQ(r->Time, ask.ReadTime);
    }
    EXPECT_EQ(peer_->Requests()[0].Frame[0], 9);
}

// Registers 20 to 24 fit in one request. Registers 40 to 45 are six, so the sixth goes alone as
// {45, 1} and lands in the second word of the item at 44.
TEST_F(AskOverPty, FiveRegistersAreOneRequestAndSixAreTwo) {
    TRegGroups groups;
    TRegGroup *five = groups.AddGroup();
    five->Add(20, 5, 1);
    TRegGroup *six = groups.AddGroup();
    six->Add(40, 4, 1);
    six->Add(44, 2, 1);
    TAsk ask(&master_);
    ASSERT_EQ(ask.Execute(1, five), 0);
    ASSERT_EQ(ask.Execute(1, six), 0);
    EXPECT_EQ(Requests(), (Spans{{20, 5}, {40, 5}, {45, 1}}));
    EXPECT_EQ(six->Item(1)->Values[1], 0x100 + 45);
}

TEST_F(AskOverPty, AFailedRequestMakesTheGroupFailAndKeepsItsOldWords) {
    TRegGroups groups;
    TRegGroup *g = groups.AddGroup();
    TRegToAsk *low = g->Add(100, 2, 1);
    TRegToAsk *high = g->Add(105, 1, 1);
    TAsk ask(&master_);
    ASSERT_EQ(ask.Execute(1, g), 0);
    ASSERT_EQ(low->AskStatus, 4);

    // Next cycle: new contents, but the first request goes unanswered. That decides the
    // group, so the second request is not sent at all.
    offset_ = 0x1000;
    // The first request goes unanswered, so only one more request is logged. The whole group gets
    // status 5, and the words of the previous cycle stay in place.
    silentAt_ = 100;
    ASSERT_EQ(ask.Execute(1, g), 0);
    EXPECT_EQ(Requests(), (Spans{{100, 5}, {105, 1}, {100, 5}}));
    EXPECT_EQ(ask.Status, 5);
    EXPECT_EQ(low->AskStatus, 5);
    EXPECT_EQ(high->AskStatus, 5);
    EXPECT_EQ(low->Values[0], 0x100 + 100);  // stale, and flagged as such
    EXPECT_EQ(high->Values[0], 0x100 + 105);

    // A failure in the last request of the span still fails the group.
    silentAt_ = 105;
    ASSERT_EQ(ask.Execute(1, g), 0);
    EXPECT_EQ(Requests().size(), 5u);
    EXPECT_EQ(high->AskStatus, 5);
    EXPECT_EQ(low->AskStatus, 5);
}

// A null group, an empty group and a span wider than 128 registers all return -1 without sending a
// request. For example, 0 to 128 is 129 registers.
TEST_F(AskOverPty, EmptyOrOversizedGroupsReadNothing) {
    TAsk ask(&master_);
    EXPECT_EQ(ask.Execute(1, nullptr), -1);
    TRegGroups groups;
    TRegGroup *empty = groups.AddGroup();
    EXPECT_EQ(ask.Execute(1, empty), -1);

    TRegGroup *wide = groups.AddGroup();
    TRegToAsk *a = wide->Add(0, 1, 1);
    wide->Add(128, 1, 1);  // span of 129 registers
    EXPECT_EQ(ask.Execute(1, wide), -1);
    EXPECT_FALSE(a->Answered);

    TRegGroup *full = groups.AddGroup();
    full->Add(0, 1, 1);
    TRegToAsk *top = full->Add(127, 1, 1);
    // 0 to 127 is exactly 128 registers: 25 requests of 5 plus one of 3 make 26. Since the refused
    // groups sent nothing, these are the only requests in the log.
    EXPECT_EQ(ask.Execute(1, full), 0);
    EXPECT_EQ(top->Values[0], 0x100 + 127);
    EXPECT_EQ(peer_->Requests().size(), 26u);
}

// The master is never opened, yet Execute returns 0 and marks the item answered with AskStatus 0.
TEST(Ask, ClosedMasterGivesNoTransaction) {
    TMBMasterRTU master;
    TRegGroups groups;
    TRegGroup *g = groups.AddGroup();
    TRegToAsk *r = g->Add(3, 2, 1);
    r->Values = {7, 8};
    TAsk ask(&master);
    EXPECT_EQ(ask.Execute(1, g), 0);
    EXPECT_EQ(r->AskStatus, 0);
    EXPECT_TRUE(r->Answered);
}
