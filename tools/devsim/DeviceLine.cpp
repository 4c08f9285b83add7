/*
 * Answers each request frame as the devices on a real line would. Handle checks the CRC, lets the
 * logger record, sends broadcasts to every device and otherwise picks the responders by address,
 * with the logger taking its register window at 255. Answer builds one device's reply, overlapping
 * replies become a spoilt frame, and the fault options are applied last. Newcomers join one at a
 * time at 255, and the next joins once the current one has taken another address. The counters
 * record each outcome.
 */
#include "DeviceLine.h"

namespace mervalo::devsim {

// The logger reaches the line's devices only through the two callbacks: sampling reads one
// register of the device at an address at a given instant, and writing applies a word to every
// device at that address, ignoring the result. The lambdas capture this, which stays valid because
// the line owns the logger.
TDeviceLine::TDeviceLine(const TSimClock &clock, const std::vector<TDeviceSpec> &devices, bool withLogger,
                         const std::vector<TDeviceSpec> &newcomers, TFaultOptions faults)
    : clock_(clock), waiting_(newcomers.begin(), newcomers.end()), faults_(faults) {
    // Every device keeps a reference to clock_, so the clock must outlive the line.
    for (const TDeviceSpec &deviceDef : devices) devices_.push_back(std::make_unique<TFieldDevice>(deviceDef, clock_));
    if (withLogger) {
        logger_ = std::make_unique<TDataLogger>(
            clock_, [this](int a, int r, TDateTime at, std::uint16_t &v) { return Sample(a, r, at, v); },
            [this](int a, int r, std::uint16_t v) {
                for (auto &d : devices_)
                    if (d->Address() == a) d->Write(r, {v});
            });
    }
    // Runs after the fixed devices are built, so a newcomer always sits after them in devices_.
    ConnectNextNewcomer();
}

// When several devices share an address, the first in devices_ is returned; null when none has it.
TFieldDevice *TDeviceLine::DeviceAt(int address) const {
    for (const auto &d : devices_)
        if (d->Address() == address) return d.get();
    return nullptr;
}

bool TDeviceLine::Sample(int address, int reg, TDateTime at, std::uint16_t &value) const {
    const TFieldDevice *d = DeviceAt(address);
    // False when no device has the address or the register lies outside its bank.
    return d && d->RegisterAt(reg, at, value);
}

void TDeviceLine::ConnectNextNewcomer() {
    // Cleared first, so an empty queue leaves no tracked newcomer and Handle stops checking.
    newcomer_ = nullptr;
    if (waiting_.empty()) return;
    TDeviceSpec deviceDef = waiting_.front();
    waiting_.pop_front();
    // The spec's own address is overridden; every newcomer starts at 255.
    deviceDef.Address = kNewDeviceAddress;
    devices_.push_back(std::make_unique<TFieldDevice>(deviceDef, clock_));
    // The pointer stays valid when devices_ grows, because only the unique_ptr moves, not the
    // device.
    newcomer_ = devices_.back().get();
}

void TDeviceLine::Tick() {
    if (logger_) logger_->Tick();
}

Bytes TDeviceLine::Answer(TBusDevice &device, const Bytes &req) {
    const std::uint8_t slave = req[0], fn = req[1];
    std::uint8_t ex = 0;
    Bytes out{slave, fn};
    switch (fn) {
    case Fn::ReadHolding: {
        // A read or single write of the wrong length gets no answer, so the line stays silent.
        if (req.size() != 8) return {};
        std::vector<std::uint16_t> words;
        ex = device.Read(WordAt(req, 2), WordAt(req, 4), words);
        if (ex) break;
        // The byte count is two per register, e.g. 3 registers give 6; Read caps the count, so it
        // fits one byte.
        out.push_back(static_cast<std::uint8_t>(2 * words.size()));
        for (std::uint16_t w : words) PutWord(out, w);
        break;
    }
    case Fn::WriteSingle:
        if (req.size() != 8) return {};
        ex = device.Write(WordAt(req, 2), {WordAt(req, 4)});
        // The reply echoes address, function, register and value, the first six bytes of the
        // request.
        if (!ex) out.assign(req.begin(), req.begin() + 6);
        break;
    case Fn::WriteMultiple: {
        const int count = WordAt(req, 4);
        // The byte count must be twice the register count and the frame exactly 9 bytes plus that
        // count. For 2 registers: byte count 4 and 13 bytes in all. Unlike the other functions, a
        // malformed frame here gets exception 3 instead of silence.
        if (req.size() < 9 || req[6] != 2 * count || req.size() != static_cast<std::size_t>(9 + req[6])) {
            ex = Exception::IllegalValue;
            break;
        }
        std::vector<std::uint16_t> words;
        // The data words start at offset 7, after address, function, start register, count and
        // byte count.
        for (int i = 0; i < count; ++i) words.push_back(WordAt(req, 7 + 2 * static_cast<std::size_t>(i)));
        ex = device.Write(WordAt(req, 2), words);
        if (!ex) out.assign(req.begin(), req.begin() + 6);
        break;
    }
    case Fn::ReportSlaveId: {
        const Bytes data = device.Identification();
        out.push_back(static_cast<std::uint8_t>(data.size()));
        out.insert(out.end(), data.begin(), data.end());
        break;
    }
    default:
        ex = Exception::IllegalFunction;
    }
    if (ex) return ExceptionAnswer(slave, fn, ex);
    Seal(out);
    return out;
}

void TDeviceLine::Broadcast(const Bytes &req) {
    // Only writes are broadcast. The answers are built, so the writes take effect, and then
    // dropped because a broadcast gets no reply.
    if (req[1] != Fn::WriteSingle && req[1] != Fn::WriteMultiple) return;
    for (auto &d : devices_) Answer(*d, req);
    if (logger_ && req.size() >= 4 && TDataLogger::Claims(WordAt(req, 2))) Answer(*logger_, req);
}

TLineAnswer TDeviceLine::Handle(const Bytes &req) {
    ++counters_.Requests;
    // A frame with a bad CRC is counted and ignored before the logger ticks.
    if (!CrcMatches(req)) {
        ++counters_.BadFrames;
        return {};
    }
    Tick();
    const std::uint8_t slave = req[0], fn = req[1];
    if (slave == kBroadcast) {
        Broadcast(req);
        return {};
    }
    // At 255 the logger takes its own register window and the device being installed the rest.
    std::vector<TBusDevice *> responders;
    const bool registerRequest = fn == Fn::ReadHolding || fn == Fn::WriteSingle || fn == Fn::WriteMultiple;
    // At 255 the logger wins its claimed registers even when a newcomer is connected there.
    if (logger_ && slave == kNewDeviceAddress && registerRequest && req.size() >= 6 && TDataLogger::Claims(WordAt(req, 2))) {
        responders.push_back(logger_.get());
    } else {
        for (auto &d : devices_)
            if (d->Address() == slave) responders.push_back(d.get());
        // An identification request to 255 reaches the logger only when no device answers at 255,
        // that is, when no newcomer is connected.
        if (responders.empty() && logger_ && slave == kNewDeviceAddress && fn == Fn::ReportSlaveId)
            responders.push_back(logger_.get());
    }
    if (responders.empty()) return {};

    // Every device addressed takes the request; when several answer at once their frames
    // overlap on the line and the master receives a spoilt one.
    Bytes frame;
    // Every responder handles the request, so each applies a write, but only the first non-empty
    // answer is kept.
    for (TBusDevice *d : responders) {
        Bytes a = Answer(*d, req);
        if (frame.empty()) frame = std::move(a);
    }
    // A newcomer whose register 32 was just written is now off 255, so the next waiting device
    // joins for the following request.
    if (newcomer_ && newcomer_->Address() != kNewDeviceAddress) ConnectNextNewcomer();
    if (frame.empty()) return {};
    if (responders.size() > 1) {
        ++counters_.Collisions;
        // Kept to its length, so the master reads it whole and finds the CRC wrong.
        frame[frame.size() - 3] ^= 0xFF;
    }

    int delay = 0;
    // Only answers that got this far and match the fault address advance faultCount_. With
    // DropEvery 3 the 3rd, 6th and 9th are left out. A drop wins over corruption on the same
    // count: with DropEvery 2 and CorruptEvery 3, answer 6 is dropped, not spoilt.
    if (faults_.Address < 0 || faults_.Address == slave) {
        ++faultCount_;
        if (faults_.DropEvery > 0 && faultCount_ % faults_.DropEvery == 0) {
            ++counters_.Dropped;
            return {};
        }
        if (faults_.CorruptEvery > 0 && faultCount_ % faults_.CorruptEvery == 0) {
            ++counters_.Corrupted;
            frame.back() ^= 0xFF;
        }
        // The delay applies only to answers the fault options concern.
        delay = faults_.DelayMs;
    }
    // Counts every frame sent, including corrupted and collided ones.
    ++counters_.Answers;
    return {std::move(frame), delay};
}

}  // namespace mervalo::devsim
