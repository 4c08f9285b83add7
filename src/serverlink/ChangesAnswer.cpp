/*
 * Writes and reads the server's answer to a frame of configuration changes. PutChangesAnswer
 * measures the optional refusal list before writing it and drops every reason when they would not
 * fit, while ReadChangesAnswer fills its result only from a list it could read to the end.
 */
#include "serverlink/ChangesAnswer.h"

#include "serverlink/ByteOrder.h"

#include <algorithm>

namespace mervalo {

namespace {

constexpr std::size_t kMaxReasonBytes = 300;

// The text cut to at most max bytes without splitting a UTF-8 sequence.
std::string CutUtf8(const std::string &text, std::size_t max) {
    if (text.size() <= max) return text;
    std::size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace

void PutChangesAnswer(TFrameBuffer &out, const TChangesAnswer &answer, std::size_t maxPayload) {
    out.Start(kFrameConfigChanges);
    out.PutU32(answer.Received);
    out.PutU32(answer.Applied);
    if (!answer.HasList) return;
    std::vector<std::string> reasons;
    // 12 bytes for the three counts, then 6 per refusal (index and length) plus its reason.
    std::size_t size = 12;
    for (const TChangesAnswer::Refusal &r : answer.Refused) {
        reasons.push_back(CutUtf8(r.Reason, kMaxReasonBytes));
        size += 6 + reasons.back().size();
    }
    const bool withReasons = size <= maxPayload;
    out.PutU32(static_cast<std::uint32_t>(answer.Refused.size()));
    for (std::size_t i = 0; i < answer.Refused.size(); ++i) {
        out.PutU32(answer.Refused[i].Index);
        // Without reasons each refusal still goes out, with length 0.
        const std::string &reason = withReasons ? reasons[i] : std::string();
        out.PutU16(static_cast<std::uint16_t>(reason.size()));
        out.PutBytes(reason.data(), reason.size());
    }
}

bool ReadChangesAnswer(const unsigned char *payload, std::size_t length, TChangesAnswer &out) {
    out = {};
    if (length < 8) return false;
    out.Received = GetLE<std::uint32_t>(payload);
    out.Applied = GetLE<std::uint32_t>(payload + 4);
    if (length < 12) return true;
    const std::uint32_t count = GetLE<std::uint32_t>(payload + 8);
    std::vector<TChangesAnswer::Refusal> refused;
    std::size_t at = 12;
    for (std::uint32_t i = 0; i < count; ++i) {
        // at never passes length, since each step is checked before advancing, so the subtraction
        // cannot wrap.
        if (length - at < 6) return true;
        TChangesAnswer::Refusal r;
        r.Index = GetLE<std::uint32_t>(payload + at);
        const std::uint16_t n = GetLE<std::uint16_t>(payload + at + 4);
        at += 6;
        if (length - at < n) return true;
        r.Reason.assign(reinterpret_cast<const char *>(payload + at), n);
        at += n;
        refused.push_back(std::move(r));
    }
    // Set only after all count entries were read.
    out.Refused = std::move(refused);
    out.HasList = true;
    return true;
}

}  // namespace mervalo
