// The transaction engine: gap, send, receive, check, retry.

#include "modbus/Line.h"

#include <cstring>
#include <termios.h>

namespace mbrtu {

namespace {

// The answer must belong to the request sent, not merely have its shape: the byte count of
// a register or identification answer must match the bytes that came and a register answer
// must carry exactly the registers asked for (the copy into the caller's buffer is sized by
// the request, never by the device); a write answer echoes the request's register and value
// or count.
bool PayloadFits(const TMBTransaction &t) {
    const std::uint8_t *req = t.Request.Frame;
    const std::uint8_t *ans = t.Response.Frame;
    const int byteCount = ans[2];
    switch (req[1]) {
    case MB_FC_READ_HOLDING: {
        const int asked = (req[4] << 8) | req[5];
        return t.Response.Length == byteCount + 5 && byteCount == 2 * asked;
    }
    case MB_FC_REPORT_SLAVE_ID:
        return t.Response.Length == byteCount + 5;
    case MB_FC_WRITE_SINGLE:
    case MB_FC_WRITE_MULTIPLE:
        return t.Response.Length == 8 && std::memcmp(ans + 2, req + 2, 4) == 0;
    default:
        return true;
    }
}

}  // namespace

int ValidateAnswer(const TMBTransaction &t) {
    const std::uint8_t *req = t.Request.Frame;
    const std::uint8_t *ans = t.Response.Frame;
    if (ans[0] != req[0]) return mbASK_error;
    if (ans[1] == req[1]) {
        const bool lengthOk = t.Response.Length == t.ExpectedLength || t.ExpectedLength > MB_ANY_LENGTH;
        return lengthOk && PayloadFits(t) ? mbASK_done : mbASK_error;
    }
    if (ans[1] == (req[1] | 0x80)) return t.Response.Length == 5 ? mbANS_exception : mbASK_error;
    return mbASK_error;
}

int RunTransaction(TMBConnection *h) {
    TMBTransaction &t = h->Transaction;
    t.AttemptCount = 0;
    t.AskStatus = mbASK_processing;
    const std::size_t want = static_cast<std::size_t>(t.ExpectedLength < MB_FRAME_SIZE ? t.ExpectedLength : MB_FRAME_SIZE);
    const std::uint8_t slave = t.Request.Frame[0];
    // Answers that came, whole or not: with fewer than the attempts, some may still come.
    int answers = 0;
    std::int64_t sentAt = 0, firstSilentSentAt = 0, lastByte = 0;
    bool lastAnswered = false;
    h->LineError = 0;
    auto finish = [&](int status) {
        // A line that failed owes nothing: what was sent may never have left.
        const int owed = t.ExpectedLength > 0 && h->LineError == 0 ? t.AttemptCount - answers : 0;
        if (owed > 0) {
            // Not before the last attempt's answer window has passed. An answer that came only
            // after an earlier attempt's window tells how late the device answers: one that
            // takes its requests one after another sends the owed answers that much later each.
            std::int64_t since = sentAt + static_cast<std::int64_t>(h->ReadTotalMs) * 1000000;
            if (lastAnswered && firstSilentSentAt != 0) {
                const std::int64_t due = lastByte + owed * (lastByte - firstSilentSentAt);
                if (due > since) since = due;
            }
            const std::int64_t now = MonotonicNs();
            h->OwedSince[slave] = since > now ? since : now;
        }
        t.AskStatus = status;
        return status;
    };
    for (;;) {
        // send
        t.Response.Status = 0;
        t.Response.Length = 0;
        std::memset(t.Response.Frame, 0, sizeof t.Response.Frame);
        WaitGap(h);
        const std::int64_t discarded = h->Discarded;
        // Bytes nobody asked for since the last answer: something is still talking.
        if (DropStale(h) > 0) MarkDirty(h, MonotonicNs());
        const bool owing = t.AttemptCount == 0 && h->OwedSince[slave] != 0;
        if (owing) {
            // An earlier request to this address may still be answered: not before the line
            // was quiet after it.
            const std::int64_t since = h->OwedSince[slave];
            if (!h->LineDirty || h->DirtySince < since) h->DirtySince = since;
            h->LineDirty = 1;
        }
        if (h->LineDirty) WaitQuiet(h);
        if (owing && !h->LineDirty) h->OwedSince[slave] = 0;
        // What was dropped before a retry was most likely the late answer to an attempt of
        // this request that got none: that one owes nothing any more.
        if (t.AttemptCount > 0 && h->Discarded > discarded && firstSilentSentAt != 0 && answers < t.AttemptCount) {
            ++answers;
            firstSilentSentAt = 0;
        }
        // The input was just read empty; no flush of the line here: on a pseudo-terminal a
        // flush waits for the kernel's delivery work and costs more than the whole exchange.
        const int writeError = WriteFrame(h->Port, t.Request.Frame, t.Request.Length, h->WriteTotalMs);
        sentAt = MonotonicNs();
        ++t.AttemptCount;
        if (writeError != 0) {
            // The line itself failed: no attempt can do better until it is opened anew.
            h->LineError = writeError;
            ClearLineError(h->Port);
            StartGap(h);
            t.Response.Status = mbASK_timeout;
            return finish(mbASK_timeout);
        }

        // receive
        if (t.ExpectedLength == 0) {
            // A broadcast: the gap runs from the end of the frame on the wire.
            tcdrain(h->Port);
            StartGap(h);
            return finish(mbASK_done);
        }
        int readError = 0;
        lastByte = sentAt;
        const std::size_t got =
            ReadFrame(h->Port, t.Response.Frame, want, h->ReadTotalMs, h->ReadIntervalMs, readError, lastByte);
        StartGap(h);
        if (readError != 0) {
            h->LineError = readError;
            ClearLineError(h->Port);
            t.Response.Length = 0;
            t.Response.Status = mbASK_timeout;
            return finish(mbASK_timeout);
        }

        lastAnswered = got > 0;
        if (got == 0) {
            t.Response.Length = 0;
            t.Response.Status = mbASK_timeout;
            if (firstSilentSentAt == 0) firstSilentSentAt = sentAt;
        } else {
            ++answers;
            t.Response.Length = static_cast<std::uint16_t>(got);
            t.Response.Status = mbASK_processing;
            if (checkCRC(t.Response.Frame, static_cast<int>(got)) != 0)
                t.Response.Status = mbANS_crcError;
            else
                t.Response.Status = ValidateAnswer(t);
            // More bytes right behind a whole answer: it was not the one frame on the line
            // (a repeated or foreign frame glued to ours), so it cannot be trusted.
            if (t.Response.Status != mbANS_crcError && got == want && DropStale(h) > 0) {
                t.Response.Status = mbASK_error;
                lastByte = MonotonicNs();
            }
            if (t.Response.Status == mbASK_done) return finish(mbASK_done);
        }

        // An exception is a whole, proper answer; anything else may still have bytes coming.
        if (t.Response.Status != mbANS_exception) MarkDirty(h, lastByte);

        // retry
        if (t.AttemptCount < h->Attempts) {
            t.AskStatus = mbASK_retry;
            continue;
        }
        Purge(h->Port);
        return finish(t.Response.Status);
    }
}

}  // namespace mbrtu
