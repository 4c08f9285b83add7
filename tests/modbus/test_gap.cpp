// The inter-frame gap, measured by the device from the end of an answer to the next request.

#include "modbus/ModbusRTU.h"
#include "modbus/PtyPeer.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace mbtest;

namespace {

// Gaps between the last byte of each answer and the first byte of the following request.
std::vector<std::int64_t> MeasureGaps(TMBConnection *h, Peer &peer, int transactions) {
    std::uint16_t w[1];
    for (int i = 0; i < transactions; ++i) EXPECT_EQ(readHRs(h, 1, 0, 1, w), mbASK_done);
    const auto reqs = peer.Requests();
    const auto answers = peer.AnswerTimes();
    std::vector<std::int64_t> gaps;
    for (int i = 0; i + 1 < transactions; ++i) gaps.push_back(reqs[i + 1].FirstByteNs - answers[i]);
    return gaps;
}

struct GapCase {
    int Baud;
    int CharSpace;
    int SetResult;
    std::int64_t GapNs;   // the gap the line must keep
    std::int64_t LooseNs; // the quickest of several must come within this on a loaded machine
};

class Gap : public ::testing::TestWithParam<GapCase> {};

}  // namespace

TEST_P(Gap, NextRequestWaitsTheGapFromTheEndOfTheAnswer) {
    const GapCase c = GetParam();
    PtyPair pty;
    TMBConnection *h = nullptr;
    ASSERT_EQ(openMBmaster(&h, pty.Path().c_str()), 1);
    ASSERT_EQ(setMBspeed(h, c.Baud), 0);
    EXPECT_EQ(setCharSpace(h, c.CharSpace), c.SetResult);
    Peer peer(pty.Master(), [](Peer &p, const Bytes &req, int) { p.Send(ReadAnswer(req[0], {1})); });

    const auto gaps = MeasureGaps(h, peer, 8);
    ASSERT_EQ(gaps.size(), 7u);
    for (std::int64_t g : gaps) EXPECT_GE(g, c.GapNs) << "gap of " << g << " ns";
    EXPECT_LT(*std::min_element(gaps.begin(), gaps.end()), c.LooseNs);
    peer.Stop();
    closeMBmaster(&h);
}

INSTANTIATE_TEST_SUITE_P(Engine, Gap,
                         ::testing::Values(GapCase{9600, 10, 0, 10416666, 40000000},
                                           GapCase{9600, 0, 1, 1041666, 8000000},
                                           GapCase{9600, -3, 1, 1041666, 8000000},
                                           GapCase{19200, 20, 0, 10416666, 40000000}));
