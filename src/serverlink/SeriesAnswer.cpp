/*
 * Runs the receive thread's side of series answers as a small state machine over the request
 * block. NextRequest hands out a waiting request once the open answer has ended or was given up.
 * Part checks each answer's header against the ids of the request in flight, then appends the rest
 * to the series file. A send moves Idle to Receiving; a failure or replacement moves it to
 * Discarding; a last part, or the abandon period in NextRequest, ends Discarding. lateAnswers_
 * counts given-up answers that may still arrive, so a header mismatch can be used up as one of
 * them instead of failing the request.
 */
#include "serverlink/SeriesAnswer.h"

#include "common/Translate.h"
#include "serverlink/ByteOrder.h"
#include "common/StatusLog.h"

#include <QFile>
#include <algorithm>

namespace mervalo {

TSeriesAnswer::TSeriesAnswer(std::shared_ptr<TSeriesRequestBlock> block) : block_(std::move(block)) {}

TSeriesAnswer::~TSeriesAnswer() { Close(); }

std::optional<TSeriesRequest> TSeriesAnswer::NextRequest(std::int64_t now, int abandonMs) {
    if (!block_->HasPending()) return std::nullopt;
    // A request waits while an answer is open, so that answer is replaced: its file is dropped and
    // its requester released.
    if (state_ == TState::Receiving) {
        // Its own answer is still behind the late one being skipped.
        if (skippingLate_) ++lateAnswers_;
        DropFile();
        block_->Finished(false);
        state_ = TState::Discarding;
    }
    if (state_ == TState::Discarding) {
        // For example, a last activity at tick 1000 with abandonMs 5000 lets the next request go
        // at 6000, the same tick DueTick gives.
        if (now - lastActivity_ < abandonMs) return std::nullopt;
        LogError(Translate("Series answer given up after %1 ms without a part.").arg(now - lastActivity_));
        // Counted so that its header, if it still arrives, is skipped as a late answer.
        ++lateAnswers_;
        state_ = TState::Idle;
    }
    std::optional<TSeriesRequest> request = block_->Take();
    // Take comes back empty when the request event was cleared meanwhile, for example by Close.
    if (!request) return std::nullopt;
    if (!file_.StartSeriesFile()) {
        LogError(Translate("No temporary file for the series."));
        // The requester is released without a result and the state stays Idle.
        block_->Finished(false);
        return std::nullopt;
    }
    block_->Started(file_.FileName());
    state_ = TState::Receiving;
    lastActivity_ = now;
    ids_ = request->Ids;
    header_.clear();
    headerChecked_ = false;
    skippingLate_ = false;
    return request;
}

std::optional<std::int64_t> TSeriesAnswer::DueTick(int abandonMs) const {
    if (!block_->HasPending()) return std::nullopt;
    if (state_ == TState::Discarding) return lastActivity_ + abandonMs;
    // Outside Discarding, lastActivity_ is not later than now, so the waiting request is due at
    // once.
    return lastActivity_;  // goes out at once
}

void TSeriesAnswer::Part(const unsigned char *payload, std::uint32_t length, std::int64_t now) {
    // Byte 0 marks the last part; bytes 1 to 4 give the data length, little-endian, and the data
    // starts at byte 5.
    const bool last = length >= 1 && payload[0] != 0;
    if (state_ != TState::Idle) lastActivity_ = now;
    // For example, length 8 with a count of 4 fails, since only 3 data bytes follow. The switch
    // below still runs so that a last mark can end Discarding.
    if (length < 5 || GetLE<std::uint32_t>(payload + 1) > length - 5) {
        LogError(Translate("Malformed series frame: the series answer is dropped."));
        // Below, only its end mark counts.
        if (state_ == TState::Receiving && !skippingLate_) Fail();
    }
    switch (state_) {
    case TState::Idle:
        return;
    case TState::Discarding:
        if (last) state_ = TState::Idle;
        return;
    case TState::Receiving:
        break;
    }
    // header_ was cleared by HeaderMismatch, so the header check starts afresh for the next
    // answer.
    if (skippingLate_) {
        if (last) skippingLate_ = false;
        return;
    }
    const unsigned char *data = payload + 5;
    std::uint32_t count = GetLE<std::uint32_t>(payload + 1);
    // The header may be split across parts. TakeHeaderBytes moves data and count past what it
    // consumed, so only the rest is written below.
    if (!headerChecked_) {
        switch (TakeHeaderBytes(data, count)) {
        case THeader::NeedMore:
            // An answer that ends before its header is complete counts as a mismatch.
            if (last) HeaderMismatch(true);
            return;
        case THeader::Mismatch:
            HeaderMismatch(last);
            return;
        case THeader::Match:
            headerChecked_ = true;
            lateAnswers_ = 0;
            // The buffered header bytes go first, so the file starts with the layout the reader
            // expects.
            if (!Write(header_.data(), header_.size())) {
                // Write has already failed the answer into Discarding; a last part ends that at
                // once.
                if (last) state_ = TState::Idle;
                return;
            }
            header_.clear();
            break;
        }
    }
    if (count > 0 && !Write(data, count)) {
        if (last) state_ = TState::Idle;
        return;
    }
    if (last) {
        file_.CloseSeriesFile();
        // A requester that withdrew will never read nor delete it.
        if (!block_->Finished(true)) QFile::remove(file_.FileName());
        state_ = TState::Idle;
    }
}

void TSeriesAnswer::Close() {
    if (state_ == TState::Receiving) DropFile();
    state_ = TState::Idle;
}

// Runs the loop at most twice: first it gathers the 12 fixed bytes and checks the channel count,
// then 4 bytes per id. For example, 3 ids need 24 bytes in all.
TSeriesAnswer::THeader TSeriesAnswer::TakeHeaderBytes(const unsigned char *&data, std::uint32_t &count) {
    for (;;) {
        std::size_t need = kSeriesHeaderSize;
        if (header_.size() >= need) {
            const auto c = GetLE<std::int32_t>(header_.data());
            if (c < 0 || static_cast<std::size_t>(c) != ids_.size()) return THeader::Mismatch;
            need += 4 * ids_.size();
        }
        if (header_.size() == need) break;
        const std::size_t take = std::min<std::size_t>(need - header_.size(), count);
        header_.insert(header_.end(), data, data + take);
        data += take;
        count -= static_cast<std::uint32_t>(take);
        if (header_.size() < need) return THeader::NeedMore;
    }
    for (std::size_t i = 0; i < ids_.size(); ++i)
        if (GetLE<std::int32_t>(header_.data() + kSeriesHeaderSize + 4 * i) != ids_[i]) return THeader::Mismatch;
    return THeader::Match;
}

void TSeriesAnswer::HeaderMismatch(bool last) {
    if (lateAnswers_ > 0) {
        // The answer of a request given up earlier; the one in flight is still to come.
        --lateAnswers_;
        header_.clear();
        skippingLate_ = !last;
        return;
    }
    LogError(Translate("Series answer for other channels than requested dropped."));
    Fail();
    if (last) state_ = TState::Idle;
}

bool TSeriesAnswer::Write(const unsigned char *data, std::size_t count) {
    if (file_.Append(data, count)) return true;
    LogError(Translate("Series file %1 could not be written.").arg(file_.FileName()));
    Fail();
    return false;
}

void TSeriesAnswer::Fail() {
    // The state becomes Discarding, so this answer's later parts are ignored until its last one.
    DropFile();
    block_->Finished(false);
    state_ = TState::Discarding;
}

void TSeriesAnswer::DropFile() {
    // The name is read before closing; an empty name means no file was started.
    const QString name = file_.FileName();
    file_.CloseSeriesFile();
    if (!name.isEmpty()) QFile::remove(name);
}

}  // namespace mervalo
