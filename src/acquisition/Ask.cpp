#include "acquisition/Ask.h"

#include "acquisition/MBMaster.h"

#include <algorithm>

namespace mervalo {

int TAsk::Execute(std::uint8_t slave, TRegGroup *group) {
    Slave = slave;
    Group = group;
    if (!group || group->IsEmpty()) return -1;

    int first = 0xFFFF;
    int last = 0;
    for (const auto &r : *group) {
        first = std::min(first, static_cast<int>(r->Register));
        last = std::max(last, r->Register + r->Count - 1);
    }
    const int span = last - first + 1;
    if (span < 1 || span > kBufferWords) return -1;
    FirstRegister = static_cast<std::uint16_t>(first);
    LastRegister = static_cast<std::uint16_t>(last);
    SpanStart = FirstRegister;
    SpanCount = static_cast<std::uint16_t>(span);

    // Read. A failed request leaves its part of the buffer as it was, so the group reports
    // the first failure: a later success must not pass stale words off as a valid answer.
    // That failure decides the group, so the requests after it are not sent: a silent device
    // costs one failed request a group, not one a request.
    ReadTime = Now();
    bool failed = false;
    auto request = [&](int k, int count) {
        if (failed) return;
        const int status = Master ? Master->ReadRegisters(Slave, static_cast<std::uint16_t>(SpanStart + k),
                                                          Buffer + k, static_cast<std::uint16_t>(count))
                                  : 0;
        Status = static_cast<std::int16_t>(status);
        failed = status != TMBMasterRTU::kDone;
    };
    int k = 0;
    for (; k + kWordsPerRequest <= SpanCount; k += kWordsPerRequest) request(k, kWordsPerRequest);
    if (SpanCount % kWordsPerRequest != 0) request(k, SpanCount % kWordsPerRequest);

    for (const auto &r : *group) {
        r->AskStatus = Status;
        r->MarkAnswered();
        r->Time = ReadTime;
        for (int i = 0; i < r->Count; ++i) r->Values[static_cast<std::size_t>(i)] = Buffer[r->Register - FirstRegister + i];
    }
    return 0;
}

}  // namespace mervalo
