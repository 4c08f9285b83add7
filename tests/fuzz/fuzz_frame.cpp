// The frame reader on arbitrary bytes from the peer: frame after frame until the stream ends.
#include "serverlink/Frame.h"

#include "FuzzQt.h"

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>
#include <unistd.h>

using namespace mervalo;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fuzz::StartQt(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static TFrameBuffer buffer(kReceiveBufferCapacity);
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
    // The input fits the socket's buffer (libFuzzer's inputs stay far below it).
    std::size_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::write(fds[1], data + sent, size - sent);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fds[1], SHUT_WR);
    {
        TTcpConnection connection(fds[0]);
        connection.SetReadTimeout(20);
        try {
            while (ReadFrame(connection, buffer)) {
                if (buffer.Length() > buffer.Capacity()) __builtin_trap();
            }
        } catch (const TReadTimeout &) {
        } catch (const TSocketError &) {
        }
    }
    ::close(fds[1]);
    return 0;
}
