// FolderWatch on Linux: inotify, read without waiting.
#include "platform/folder_watch.hpp"

#include "platform/whole_file.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace caravell::platform {
namespace {

namespace fs = std::filesystem;

/// Everything that changes what a listing, a size or an age would say.
constexpr std::uint32_t watched_events = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB |
                                         IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                         IN_DELETE_SELF | IN_MOVE_SELF;

/// True when `folder` lies on a file system that others can change without this kernel seeing it
/// (a network share, or one served by a program of its own), so inotify would miss changes.
bool changed_elsewhere(const fs::path& folder) {
    // The magic numbers of <linux/magic.h>, some of which not every libc exports.
    constexpr std::array<unsigned long, 10> remote_types = {
        0x65735546, // FUSE
        0x6969,     // NFS
        0x517B,     // SMB
        0xFF534D42, // CIFS
        0xFE534D42, // SMB2
        0x01021997, // 9P
        0x00C36400, // Ceph
        0x5346414F, // AFS
        0x73757245, // Coda
        0x01161970, // GFS2
    };
    struct statfs facts {};
    if (::statfs(folder.c_str(), &facts) != 0) {
        return true;
    }
    const auto type = static_cast<unsigned long>(facts.f_type);
    return std::find(remote_types.begin(), remote_types.end(), type) != remote_types.end();
}

class InotifyWatch final : public FolderWatch {
public:
    InotifyWatch(int descriptor, std::size_t max_folders)
        : descriptor_(descriptor), max_folders_(max_folders) {}
    InotifyWatch(const InotifyWatch&) = delete;
    InotifyWatch& operator=(const InotifyWatch&) = delete;
    ~InotifyWatch() override { ::close(descriptor_); }

    bool add(const fs::path& folder) override {
        if (folders_.size() >= max_folders_ || changed_elsewhere(folder)) {
            return false;
        }
        const int watch = ::inotify_add_watch(descriptor_, folder.c_str(), watched_events);
        if (watch < 0) {
            return false;
        }
        folders_[watch] = folder;
        return true;
    }

    Changes take_changes() override {
        Changes changes;
        reported_.clear();
        // Aligned as the events inside it must be.
        alignas(inotify_event) std::array<char, 64 * 1024> buffer{};
        for (;;) {
            const auto got = ::read(descriptor_, buffer.data(), buffer.size());
            if (got <= 0) {
                // EAGAIN: nothing more queued. Any other failure may have lost changes.
                changes.missed = changes.missed || (got < 0 && errno != EAGAIN);
                break;
            }
            for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
                inotify_event event{};
                std::memcpy(&event, buffer.data() + at, sizeof event);
                // The name, padded with NULs, follows the fixed part.
                note(event, buffer.data() + at + sizeof(inotify_event), changes);
                at += sizeof(inotify_event) + event.len;
            }
        }
        return changes;
    }

private:
    void note(const inotify_event& event, const char* name, Changes& changes) {
        if ((event.mask & IN_Q_OVERFLOW) != 0) {
            changes.missed = true;
            return;
        }
        const auto found = folders_.find(event.wd);
        if (found == folders_.end()) {
            return;
        }
        auto path = event.len > 0 ? found->second / name : found->second;
        if (reported_.insert(path.native()).second) {
            changes.paths.push_back(std::move(path));
        }
        // The system drops a watch whose folder is gone; it says so with IN_IGNORED.
        if ((event.mask & IN_IGNORED) != 0) {
            folders_.erase(found);
        }
    }

    int descriptor_;
    std::size_t max_folders_;
    /// The folders watched, by watch descriptor.
    std::unordered_map<int, fs::path> folders_;
    /// The paths already in the changes being gathered.
    std::unordered_set<std::string> reported_;
};

} // namespace

std::unique_ptr<FolderWatch> FolderWatch::open(std::size_t max_folders) {
    const int descriptor = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (descriptor < 0) {
        return nullptr;
    }
    return std::make_unique<InotifyWatch>(descriptor, max_folders);
}

std::optional<std::uint64_t> user_folder_watch_limit() {
    const auto text = read_whole_file("/proc/sys/fs/inotify/max_user_watches");
    std::uint64_t limit = 0;
    if (!text ||
        std::from_chars(text->data(), text->data() + text->size(), limit).ec != std::errc{}) {
        return std::nullopt;
    }
    return limit;
}

} // namespace caravell::platform
