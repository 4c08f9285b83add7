#pragma once
// An in-process server on loopback whose every frame the test writes and reads itself: for
// servers that stay silent or send what the reference server never would.

#include "serverlink/ByteOrder.h"
#include "serverlink/ClientHandleThread.h"
#include "serverlink/Frame.h"
#include "serverlink/TcpClient.h"
#include "serverlink/TcpConnection.h"
#include "support/ServerProcess.h"
#include "support/WaitUntil.h"

#include <chrono>
#include <memory>
#include <utility>
#include <vector>

namespace mervalo::test {

class ScriptedPeer {
public:
    ScriptedPeer() : in_(65536), out_(kReceiveBufferCapacity + 16) { listener_.Listen("127.0.0.1", 0); }
    std::uint16_t Port() const { return listener_.Port(); }
    bool Accept(int timeoutMs = 5000) {
        int fd = listener_.Accept(timeoutMs);
        if (fd < 0) return false;
        conn_ = std::make_unique<TTcpConnection>(fd);
        conn_->SetReadTimeout(2000);
        return true;
    }
    // The next frame from the terminal, or false after the time-out.
    bool Next(int timeoutMs = 5000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < until && conn_->Connected())
            if (ReadFrame(*conn_, in_)) return true;
        return false;
    }
    const TFrameBuffer &In() const { return in_; }
    TFrameBuffer &Out() { return out_; }
    void Send() { WriteFrame(*conn_, out_); }
    void Send(std::uint8_t type, const std::vector<unsigned char> &payload = {}) {
        out_.Start(type);
        out_.PutBytes(payload.data(), payload.size());
        Send();
    }
    void Close() { conn_->Disconnect(); }

private:
    TTcpListener listener_;
    std::unique_ptr<TTcpConnection> conn_;
    TFrameBuffer in_, out_;
};

// Hands the fixture's type and main definitions to the terminal; false when it does not go on
// to subscribe.
inline bool SendFixtureDefinitions(ScriptedPeer &peer, TtcpClient &client) {
    for (const auto &[type, name] : {std::pair{kFrameTypes, "types.xml"}, std::pair{kFrameMainDefinitions, "main.xml"}}) {
        const QByteArray doc = FixtureBytes(name);
        peer.Send(type, std::vector<unsigned char>(doc.begin(), doc.end()));
    }
    return WaitUntil([&] { return client.HandleThread().CurrentPhase() == TClientHandleThread::phSubscribe; });
}

// The channel ids of the next series request the peer receives; empty when none comes.
inline std::vector<std::int32_t> NextSeriesRequest(ScriptedPeer &peer) {
    while (peer.Next(5000)) {
        if (peer.In().Type() != kFrameSeriesRequest || peer.In().Length() < 21) continue;
        const auto n = GetLE<std::uint32_t>(peer.In().Payload() + 17);
        std::vector<std::int32_t> ids;
        for (std::uint32_t i = 0; i < n && 21 + 4 * i + 4 <= peer.In().Length(); ++i)
            ids.push_back(GetLE<std::int32_t>(peer.In().Payload() + 21 + 4 * i));
        return ids;
    }
    return {};
}

}  // namespace mervalo::test
