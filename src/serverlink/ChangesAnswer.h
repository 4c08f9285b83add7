#pragma once
// The server's answer to a frame of configuration changes (type 7): two 32-bit counts, the
// change elements received and those applied, optionally followed by the elements it did not
// apply: a 32-bit count, then for each its position among the frame's elements (32-bit) and
// the reason as a 16-bit length and UTF-8 text. A reader that knows only the counts reads an
// answer with the list as before.

#include "serverlink/Frame.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mervalo {

struct TChangesAnswer {
    struct Refusal {
        std::uint32_t Index = 0;  // 0 for the first element of the frame
        std::string Reason;
    };
    std::uint32_t Received = 0;
    std::uint32_t Applied = 0;
    // Read or written only when HasList: a server without the list names nothing.
    bool HasList = false;
    std::vector<Refusal> Refused;
};

// Builds the answer frame. The list goes out when HasList; when the reasons would make the
// payload longer than maxPayload they are left empty (the positions always fit a request's
// worth of elements), and reasons are cut to a few hundred bytes on a character boundary.
void PutChangesAnswer(TFrameBuffer &out, const TChangesAnswer &answer, std::size_t maxPayload);

// False when the payload is shorter than the two counts. A list that is cut short or runs past
// the payload is left out (HasList false), as from a server that sends none.
bool ReadChangesAnswer(const unsigned char *payload, std::size_t length, TChangesAnswer &out);

}  // namespace mervalo
