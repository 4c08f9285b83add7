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
    // An attempt went unanswered: its answer may still come, late, after the next request.
    bool unanswered = false;
    for (;;) {
        // send
        t.Response.Status = 0;
        t.Response.Length = 0;
        std::memset(t.Response.Frame, 0, sizeof t.Response.Frame);
        WaitGap(h);
        // Bytes nobody asked for since the last answer: something is still talking.
        if (DropStale(h) > 0) MarkDirty(h, MonotonicNs());
        if (h->LineDirty) WaitQuiet(h);
        Purge(h->Port);
        if (!WriteFrame(h->Port, t.Request.Frame, t.Request.Length, h->WriteTotalMs)) ClearLineError(h->Port);
        const std::int64_t sentAt = MonotonicNs();
        ++t.AttemptCount;

        // receive
        if (t.ExpectedLength == 0) {
            // A broadcast: the gap runs from the end of the frame on the wire.
            tcdrain(h->Port);
            StartGap(h);
            t.AskStatus = mbASK_done;
            return t.AskStatus;
        }
        bool failed = false;
        std::int64_t lastByte = sentAt;
        const std::size_t got =
            ReadFrame(h->Port, t.Response.Frame, want, h->ReadTotalMs, h->ReadIntervalMs, failed, lastByte);
        if (failed) ClearLineError(h->Port);
        StartGap(h);

        if (got == 0) {
            t.Response.Length = 0;
            t.Response.Status = mbASK_timeout;
        } else {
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
            if (t.Response.Status == mbASK_done) {
                if (unanswered) MarkDirty(h, sentAt);
                t.AskStatus = mbASK_done;
                return t.AskStatus;
            }
        }
        if (got == 0) unanswered = true;

        // An exception is a whole, proper answer; anything else may still have bytes coming.
        if (t.Response.Status != mbANS_exception) MarkDirty(h, lastByte);

        // retry
        if (t.AttemptCount < h->Attempts) {
            t.AskStatus = mbASK_retry;
            continue;
        }
        Purge(h->Port);
        if (unanswered && !h->LineDirty) MarkDirty(h, sentAt);
        t.AskStatus = t.Response.Status;
        return t.AskStatus;
    }
}

}  // namespace mbrtu
