#pragma once
// A client that speaks frames to the reference server over loopback, for tests that write
// every request themselves.

#include "serverlink/ByteOrder.h"
#include "serverlink/Frame.h"
#include "serverlink/TcpConnection.h"
#include "support/ServerProcess.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cstdint>
#include <string>
#include <vector>

namespace mervalo::test {

class FrameClient {
public:
    FrameClient(std::uint16_t port, std::size_t sendCapacity) : in_(kReceiveBufferCapacity), out_(sendCapacity) {
        connected_ = conn_.Connect("127.0.0.1", port, 5000) == 0;
        conn_.SetReadTimeout(5000);
    }
    // The same from a loopback address of its own (127.0.0.2, ...), as another machine would come.
    FrameClient(std::uint16_t port, std::size_t sendCapacity, const char *fromAddress)
        : conn_(ConnectFrom(fromAddress, port)), in_(kReceiveBufferCapacity), out_(sendCapacity) {
        connected_ = conn_.Connected();
        conn_.SetReadTimeout(5000);
    }
    bool Connected() const { return connected_; }
    void Send(std::uint8_t type, const std::vector<unsigned char> &payload = {}) {
        out_.Start(type);
        out_.PutBytes(payload.data(), payload.size());
        WriteFrame(conn_, out_);
    }
    // The next frame of the type, skipping others; false after the time-out or when closed.
    bool Next(std::uint8_t type, int timeoutMs = 5000) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < until && conn_.Connected()) {
            if (conn_.WaitReadable(50) && ReadFrame(conn_, in_) && in_.Type() == type) return true;
        }
        return false;
    }
    // The log-on frame of protocol version 4, without waiting for the answer; with a user name,
    // the credentials block follows the 17 bytes.
    void SendLogon(const std::string &user = {}, const std::string &password = {}) {
        std::vector<unsigned char> p(17, 0);
        PutLE<std::uint16_t>(p.data(), 4);
        if (!user.empty())
            for (const std::string *s : {&user, &password}) {
                const std::size_t at = p.size();
                p.resize(at + 2 + s->size());
                PutLE<std::uint16_t>(p.data() + at, static_cast<std::uint16_t>(s->size()));
                std::copy(s->begin(), s->end(), p.begin() + static_cast<std::ptrdiff_t>(at + 2));
            }
        Send(kFrameLogon, p);
    }
    // Logs on; false when the server does not answer it.
    bool LogOn(const std::string &user = {}, const std::string &password = {}) {
        SendLogon(user, password);
        return Next(kFrameLogon);
    }
    // Logs on with the test engineer's account (a server started with EngineerAccount()).
    bool LogOnAsEngineer() { return LogOn(kTestEngineer, kTestEngineerPassword); }
    const TFrameBuffer &In() const { return in_; }

protected:
    static int ConnectFrom(const char *fromAddress, std::uint16_t port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in from{}, to{};
        from.sin_family = to.sin_family = AF_INET;
        inet_pton(AF_INET, fromAddress, &from.sin_addr);
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd >= 0 && (::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0 ||
                        ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0)) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    TTcpConnection conn_;
    TFrameBuffer in_, out_;

private:
    bool connected_ = false;
};

}  // namespace mervalo::test
