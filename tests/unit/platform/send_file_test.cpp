// Sending a file range to a non-blocking socket: partial sends across a small socket buffer,
// the end of the file, and a peer that has gone.
#include "platform/send_file.hpp"

#include "platform/signals.hpp"
#include "support/patterned_bytes.hpp"
#include "support/socket_pair.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace caravell::platform {
namespace {

using test_support::SocketPair;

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
    // Over TCP (Windows) the peer's reset arrives after a first send has been taken.
    SendResult gone;
    for (int attempt = 0; attempt < 200 && !gone.error; ++attempt) {
        gone = send_file_some(sockets.sender(), file, 0, 5);
        if (!gone.error) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    EXPECT_TRUE(SocketPair::is_gone_peer(gone.error)) << gone.error.message();
    const auto after = send_some_before_file(sockets.sender(), std::span("head", 4)).error;
    EXPECT_TRUE(SocketPair::is_gone_peer(after)) << after.message();
}

} // namespace
} // namespace caravell::platform
