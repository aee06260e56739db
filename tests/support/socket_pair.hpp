// SocketPair: two connected stream sockets for tests of sending, on every system.
#pragma once

#include "platform/native_handles.hpp"

#include <array>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace test_support {

/// A connected pair of stream sockets; the sending end is non-blocking with a small buffer,
/// so a file send stops part-way. A Unix socket pair on POSIX systems; on Windows, which has
/// no such pair, a TCP connection over loopback.
class SocketPair {
public:
    SocketPair() {
#if defined(_WIN32)
        WSADATA data{};
        if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) {
            throw std::runtime_error("WSAStartup failed");
        }
        const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
        int length = sizeof(address);
        auto* any = reinterpret_cast<sockaddr*>(&address);
        const bool listening =
            listener != INVALID_SOCKET && ::bind(listener, any, sizeof(address)) == 0 &&
            ::listen(listener, 1) == 0 && ::getsockname(listener, any, &length) == 0;
        const SOCKET sender =
            listening ? ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP) : INVALID_SOCKET;
        const bool connected =
            sender != INVALID_SOCKET && ::connect(sender, any, sizeof(address)) == 0;
        const SOCKET receiver = connected ? ::accept(listener, nullptr, nullptr) : INVALID_SOCKET;
        const int error = ::WSAGetLastError();
        if (listener != INVALID_SOCKET) {
            ::closesocket(listener);
        }
        sender_ = sender;
        receiver_ = receiver;
        if (receiver == INVALID_SOCKET) {
            close_sender();
            ::WSACleanup();
            throw std::system_error(error, std::system_category(), "loopback connection");
        }
        constexpr int small_buffer_bytes = 16 * 1024;
        ::setsockopt(sender, SOL_SOCKET, SO_SNDBUF,
                     reinterpret_cast<const char*>(&small_buffer_bytes), sizeof(int));
        u_long non_blocking = 1;
        ::ioctlsocket(sender, FIONBIO, &non_blocking);
#else
        std::array<int, 2> ends{-1, -1};
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends.data()) != 0) {
            throw std::system_error(errno, std::generic_category(), "socketpair");
        }
        sender_ = ends[0];
        receiver_ = ends[1];
        constexpr int small_buffer_bytes = 16 * 1024;
        ::setsockopt(sender_, SOL_SOCKET, SO_SNDBUF, &small_buffer_bytes, sizeof(int));
        ::fcntl(sender_, F_SETFL, ::fcntl(sender_, F_GETFL) | O_NONBLOCK);
#endif
    }
    SocketPair(const SocketPair&) = delete;
    SocketPair& operator=(const SocketPair&) = delete;
    ~SocketPair() {
        close_sender();
        close_receiver();
#if defined(_WIN32)
        ::WSACleanup();
#endif
    }

    caravell::platform::NativeSocket sender() const {
        return sender_;
    }

    /// Reads what has arrived (waiting for at least one byte) and appends it to `out`; false
    /// once the sender has finished and everything is read.
    bool receive_some(std::string& out) const {
        std::array<char, 4096> buffer{};
#if defined(_WIN32)
        const int got = ::recv(receiver_, buffer.data(), static_cast<int>(buffer.size()), 0);
        if (got < 0) {
            throw std::system_error(::WSAGetLastError(), std::system_category(), "recv");
        }
#else
        const auto got = ::read(receiver_, buffer.data(), buffer.size());
        if (got < 0) {
            throw std::system_error(errno, std::generic_category(), "read");
        }
#endif
        out.append(buffer.data(), static_cast<std::size_t>(got));
        return got > 0;
    }

    /// Ends the sending direction, so the receiver sees the end after the last byte.
    void finish_sending() const {
#if defined(_WIN32)
        ::shutdown(sender_, SD_SEND);
#else
        ::shutdown(sender_, SHUT_WR);
#endif
    }

    void close_receiver() {
        close(receiver_);
    }

    /// Whether `ec` is what sending gives once the receiver has closed: EPIPE on POSIX
    /// systems; on Windows the TCP reset or abort, as Winsock reports it.
    static bool is_gone_peer(std::error_code ec) {
#if defined(_WIN32)
        return ec == std::errc::connection_reset || ec == std::errc::connection_aborted ||
               ec == std::error_code(WSAECONNRESET, std::system_category()) ||
               ec == std::error_code(WSAECONNABORTED, std::system_category());
#else
        return ec == std::errc::broken_pipe;
#endif
    }

private:
    void close_sender() {
        close(sender_);
    }

    static void close(caravell::platform::NativeSocket& socket) {
#if defined(_WIN32)
        if (socket != INVALID_SOCKET) {
            ::closesocket(socket);
            socket = INVALID_SOCKET;
        }
#else
        if (socket >= 0) {
            ::close(socket);
            socket = -1;
        }
#endif
    }

#if defined(_WIN32)
    caravell::platform::NativeSocket sender_ = INVALID_SOCKET;
    caravell::platform::NativeSocket receiver_ = INVALID_SOCKET;
#else
    caravell::platform::NativeSocket sender_ = -1;
    caravell::platform::NativeSocket receiver_ = -1;
#endif
};

} // namespace test_support
