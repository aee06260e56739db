// Sending a file range to a non-blocking socket: partial sends across a small socket buffer,
// the end of the file, and a peer that has gone.
#include "platform/send_file.hpp"

#include "platform/signals.hpp"
#include "support/patterned_bytes.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <array>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace caravell::platform {
namespace {

/// A connected pair of stream sockets; the sending end is non-blocking with a small buffer,
/// so a file send stops part-way.
class SocketPair {
public:
    SocketPair() {
        std::array<int, 2> ends{-1, -1};
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends.data()) != 0) {
            throw std::system_error(errno, std::generic_category(), "socketpair");
        }
        sender_ = ends[0];
        receiver_ = ends[1];
        constexpr int small_buffer_bytes = 16 * 1024;
        ::setsockopt(sender_, SOL_SOCKET, SO_SNDBUF, &small_buffer_bytes, sizeof(int));
        ::fcntl(sender_, F_SETFL, ::fcntl(sender_, F_GETFL) | O_NONBLOCK);
    }
    SocketPair(const SocketPair&) = delete;
    SocketPair& operator=(const SocketPair&) = delete;
    ~SocketPair() {
        ::close(sender_);
        close_receiver();
    }

    int sender() const { return sender_; }

    /// Reads what has arrived (waiting for at least one byte) and appends it to `out`; false
    /// once the sender has finished and everything is read.
    bool receive_some(std::string& out) const {
        std::array<char, 4096> buffer{};
        const auto got = ::read(receiver_, buffer.data(), buffer.size());
        if (got < 0) {
            throw std::system_error(errno, std::generic_category(), "read");
        }
        out.append(buffer.data(), static_cast<std::size_t>(got));
        return got > 0;
    }

    /// Ends the sending direction, so the receiver sees the end after the last byte.
    void finish_sending() const { ::shutdown(sender_, SHUT_WR); }

    void close_receiver() {
        if (receiver_ >= 0) {
            ::close(receiver_);
            receiver_ = -1;
        }
    }

private:
    int sender_ = -1;
    int receiver_ = -1;
};

ReadOnlyFile open_file(const std::filesystem::path& path) {
    std::error_code ec;
    auto file = ReadOnlyFile::open(path, ec);
    if (!file) {
        throw std::system_error(ec, path.string());
    }
    return std::move(*file);
}

TEST(SendFileSome, PartialSendsDeliverTheHeadAndExactlyTheRange) {
    test_support::TempDir dir;
    const auto bytes = test_support::patterned_bytes(1024 * 1024 + 13);
    const auto file = open_file(dir.write_file("body.bin", bytes));
    const std::string head = "HTTP/1.1 200 OK\r\n\r\n";
    constexpr std::uint64_t offset = 1000;
    const std::size_t length = bytes.size() - offset - 7;
    SocketPair sockets;

    std::string received;
    std::size_t head_done = 0;
    while (head_done < head.size()) {
        const auto result =
            send_some_before_file(sockets.sender(), std::span(head).subspan(head_done));
        ASSERT_FALSE(result.error) << result.error.message();
        head_done += result.sent;
    }
    std::size_t done = 0;
    int full_buffers = 0;
    while (done < length) {
        // The caller's way: on from where the last call stopped, whatever it read.
        const auto result = send_file_some(sockets.sender(), file, offset + done, length - done);
        ASSERT_FALSE(result.error) << result.error.message();
        if (result.would_block) {
            ++full_buffers;
            sockets.receive_some(received);
            continue;
        }
        ASSERT_GT(result.sent, 0U) << "the file ended early at " << done;
        done += result.sent;
    }
    ASSERT_GT(full_buffers, 0) << "the socket buffer never filled: no partial send was tried";
    sockets.finish_sending();
    while (sockets.receive_some(received)) {
    }
    EXPECT_EQ(received.substr(0, head.size()), head);
    EXPECT_TRUE(received.substr(head.size()) == bytes.substr(offset, length))
        << "the body differs from the range; " << received.size() << " bytes arrived";
}

TEST(SendFileSome, EndOfFileAndAGonePeerAreToldApart) {
    prepare_process_signals(); // as the program does at start: the test is the peer's victim
    test_support::TempDir dir;
    const auto file = open_file(dir.write_file("short.bin", "12345"));
    SocketPair sockets;

    const auto past_end = send_file_some(sockets.sender(), file, 5, 10);
    EXPECT_EQ(past_end.sent, 0U);
    EXPECT_FALSE(past_end.would_block);
    EXPECT_FALSE(past_end.error) << "a file that ended early is no error";

    sockets.close_receiver();
    const auto gone = send_file_some(sockets.sender(), file, 0, 5);
    EXPECT_EQ(gone.error, std::errc::broken_pipe);
    EXPECT_EQ(send_some_before_file(sockets.sender(), std::span("head", 4)).error,
              std::errc::broken_pipe);
}

} // namespace
} // namespace caravell::platform
