#pragma once
// What the report generator needs of the server link to fetch a stored series: one request at
// a time, answered into a series file; once the completion event is set, the result of the
// request made with that event tells the file and whether the answer arrived whole.

#include "common/DateTime.h"
#include "common/Event.h"
#include "common/PollWake.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace mervalo {

// Identifiers one series request carries at most.
inline constexpr std::size_t kMaxSeriesIds = 1000;

struct TSeriesResult {
    QString FileName;       // empty when no file holds the answer
    bool Complete = false;  // the whole answer arrived into FileName
};

class TSeriesRequester {
public:
    virtual ~TSeriesRequester() = default;
    // Stores the request (a newer call replaces a pending one); done is set when the answer is
    // complete, when it failed or was replaced by a newer request, or when the connection
    // ended. -1 (with a status-log line, done untouched) when the request holds more than
    // kMaxSeriesIds identifiers.
    virtual int RequestSeries(const std::vector<std::int32_t> &ids, std::uint8_t kind, TDateTime start,
                              TDateTime end, Event *done) = 0;
    // After done: what became of the request made with done; not complete unless its own
    // answer arrived whole.
    virtual TSeriesResult Result(Event *done) const = 0;
    // A requester that stops waiting (and may free its event) withdraws it first.
    virtual void Withdraw(Event *done) = 0;
};

struct TSeriesRequest {
    std::vector<std::int32_t> Ids;
    std::uint8_t Kind = 0;
    TDateTime Start = 0, End = 0;
};

// The request block shared by requesters and the receive thread. It outlives the connection
// while a requester holds it: once closed, requests are refused and a pending one is released.
class TSeriesRequestBlock : public TSeriesRequester {
public:
    int RequestSeries(const std::vector<std::int32_t> &ids, std::uint8_t kind, TDateTime start, TDateTime end,
                      Event *done) override;
    TSeriesResult Result(Event *done) const override;
    void Withdraw(Event *done) override;

    // Receive thread: whether a request waits to be sent.
    bool HasPending() const { return requestEvent_.IsSet(); }
    // Receive thread: the pending request, if the request event is set (clears it).
    std::optional<TSeriesRequest> Take();
    // Receive thread: the series file of the request just sent.
    void Started(const QString &fileName);
    // Receive thread: the last part arrived (complete) or the answer will not be written.
    // False when no requester waits for the answer any more.
    bool Finished(bool complete);
    // The connection is gone: refuse from now on, release a waiting requester.
    void Close();
    // Receive thread: set whenever a request is stored (null: none). Dropped by Close.
    void SetWake(TPollWake *wake);
    // A request has been sent and its requester not yet signalled.
    bool Answering() const;

private:
    void Release(Event *done);

    mutable std::mutex mutex_;
    Event requestEvent_{Event::Reset::Manual};
    TSeriesRequest pending_;
    Event *pendingDone_ = nullptr;  // the event of the stored request
    Event *activeDone_ = nullptr;   // the event of the request being answered
    bool answering_ = false;
    QString activeFile_;
    // Complete answers by the event of their request; a few, as requesters reuse their event.
    std::vector<std::pair<Event *, TSeriesResult>> results_;
    bool closed_ = false;
    TPollWake *wake_ = nullptr;
};

// The requester of the running connection; null while there is none.
std::shared_ptr<TSeriesRequester> ActiveSeriesRequester();
void SetActiveSeriesRequester(std::shared_ptr<TSeriesRequester> requester);

}  // namespace mervalo
