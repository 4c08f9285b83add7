#pragma once
// The receive thread's side of series requests: sends them one at a time and writes the parts
// of each answer into the series file of the request they answer. Used only by the receive
// thread; requesters meet it through TSeriesRequestBlock.
//
// Answer parts carry nothing that names their request, and the server answers in the order it
// was asked. So at most one request is on the wire: a newer request waits until the open answer
// has ended (its last part), and the requester of a replaced answer is released at once, its
// remaining parts skipped. When the open answer stays silent for the abandon period while a
// request waits, it is given up and the waiting request goes out. An answer given up may still
// arrive later, ahead of the newer one; what tells them apart is the file header, whose channel
// ids must be those of the request in flight: an answer with other ids is skipped as a late one
// (or fails the request when no answer was given up). An answer given up that carries the same
// ids cannot be told apart on the wire.

#include "serverlink/MeasMemStream.h"
#include "serverlink/SeriesRequester.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace mervalo {

class TSeriesAnswer {
public:
    explicit TSeriesAnswer(std::shared_ptr<TSeriesRequestBlock> block);
    ~TSeriesAnswer();
    TSeriesAnswer(const TSeriesAnswer &) = delete;
    TSeriesAnswer &operator=(const TSeriesAnswer &) = delete;

    // The request to send now, with its series file started; none while nothing waits or the
    // open answer may still come. now: a millisecond tick; abandonMs: how long an open answer
    // may stay silent before a waiting request goes out anyway.
    std::optional<TSeriesRequest> NextRequest(std::int64_t now, int abandonMs);
    // The tick at which NextRequest may have a request to send that it has not now (a waiting
    // request whose open answer is given up then), or none; the receive thread sleeps until
    // then unless something arrives.
    std::optional<std::int64_t> DueTick(int abandonMs) const;
    // The payload of one series part (type 6).
    void Part(const unsigned char *payload, std::uint32_t length, std::int64_t now);
    // The connection ended: the file of an open answer is dropped.
    void Close();

private:
    enum class TState {
        Idle,        // no answer is expected; parts are late answers nobody waits for
        Receiving,   // parts go into the file of the request in flight
        Discarding,  // the open answer's requester has its result; its parts are skipped
    };
    enum class THeader { NeedMore, Match, Mismatch };

    THeader TakeHeaderBytes(const unsigned char *&data, std::uint32_t &count);
    void HeaderMismatch(bool last);
    bool Write(const unsigned char *data, std::size_t count);
    void Fail();
    void DropFile();

    std::shared_ptr<TSeriesRequestBlock> block_;
    TmeasMemStream file_;
    TState state_ = TState::Idle;
    std::int64_t lastActivity_ = 0;  // tick of the send or of the last part of the open answer
    std::vector<std::int32_t> ids_;  // of the request in flight
    std::vector<unsigned char> header_;  // the answer's first bytes until its ids are checked
    bool headerChecked_ = false;
    bool skippingLate_ = false;  // inside a late answer that came ahead of the one in flight
    int lateAnswers_ = 0;        // answers given up that may still arrive
};

}  // namespace mervalo
