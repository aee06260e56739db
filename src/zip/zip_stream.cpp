// libarchive writes the archive into a buffer through its write callback; each call of next()
// feeds it the next slice of the current file and hands the buffer to the connection.
#include "zip/zip_stream.hpp"

#include "platform/file.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <optional>
#include <type_traits>

namespace caravell::zip {
namespace {

/// File bytes fed to the archive per piece of the body: big enough that per-call costs vanish,
/// small enough that the memory of a zip read slowly, a read buffer and a piece, stays small.
constexpr std::size_t piece_bytes = 128 * 1024;

struct ArchiveFree {
    void operator()(archive* a) const noexcept { archive_write_free(a); }
};
struct EntryFree {
    void operator()(archive_entry* e) const noexcept { archive_entry_free(e); }
};

/// Gives the entry its UTF-8 name. Where paths are wide (Windows), libarchive 3.6 turns a UTF-8
/// name outside ASCII into none at all, and its zip writer then fails; it takes the wide form.
void set_name(archive_entry* header, const std::string& utf8) {
    if constexpr (std::is_same_v<std::filesystem::path::value_type, wchar_t>) {
        const std::filesystem::path path(std::u8string(utf8.begin(), utf8.end()));
        archive_entry_copy_pathname_w(header, path.wstring().c_str());
    } else {
        archive_entry_set_pathname_utf8(header, utf8.c_str());
    }
}

class ZipStream final : public http::BodyStream {
public:
    explicit ZipStream(std::vector<Entry> entries)
        : entries_(std::move(entries)), archive_(archive_write_new()), buffer_(piece_bytes) {
        out_.reserve(piece_bytes + piece_bytes / 4);
        opened_ = archive_ && archive_write_set_format_zip(archive_.get()) == ARCHIVE_OK &&
                  archive_write_set_options(
                      archive_.get(), "zip:compression=store,zip:hdrcharset=UTF-8") == ARCHIVE_OK &&
                  // Unblocked: every write reaches the callback at once, nothing is held back.
                  archive_write_set_bytes_per_block(archive_.get(), 0) == ARCHIVE_OK &&
                  archive_write_open(archive_.get(), this, nullptr, &ZipStream::collect, nullptr) ==
                      ARCHIVE_OK;
    }

    ZipStream(const ZipStream&) = delete;
    ZipStream& operator=(const ZipStream&) = delete;

    /// libarchive finishes an archive left open (a client gone mid-way) when it is freed,
    /// writing its central directory (megabytes for a big folder) through collect(): that goes
    /// nowhere now. (Marking the archive failed instead would skip the write, but libarchive
    /// 3.6 then leaks its output state.)
    ~ZipStream() override {
        discarding_ = true;
        archive_.reset();
    }

    std::optional<std::span<const char>> next() override {
        out_.clear();
        if (!opened_) {
            return std::nullopt;
        }
        while (out_.size() < piece_bytes && !closed_) {
            bool going = true;
            if (current_) {
                going = copy_some();
            } else if (next_entry_ < entries_.size()) {
                going = begin_entry(entries_[next_entry_++]);
            } else {
                closed_ = true;
                going = archive_write_close(archive_.get()) == ARCHIVE_OK;
            }
            if (!going) {
                return std::nullopt;
            }
        }
        return std::span<const char>(out_);
    }

private:
    static la_ssize_t collect(archive*, void* self, const void* bytes, std::size_t size) {
        auto& stream = *static_cast<ZipStream*>(self);
        if (!stream.discarding_) {
            stream.out_.append(static_cast<const char*>(bytes), size);
        }
        return static_cast<la_ssize_t>(size);
    }

    bool begin_entry(const Entry& entry) {
        std::error_code ec;
        auto file = platform::ReadOnlyFile::open(entry.path, ec);
        if (!file) {
            return true; // deleted or expired since the folder was listed
        }
        const std::unique_ptr<archive_entry, EntryFree> header(archive_entry_new());
        set_name(header.get(), entry.name);
        archive_entry_set_filetype(header.get(), AE_IFREG);
        archive_entry_set_perm(header.get(), 0644);
        archive_entry_set_size(header.get(), static_cast<la_int64_t>(file->size()));
        archive_entry_set_mtime(header.get(), file->modified().seconds,
                                static_cast<long>(file->modified().nanoseconds));
        if (archive_write_header(archive_.get(), header.get()) != ARCHIVE_OK) {
            return false;
        }
        if (file->size() > 0) {
            current_ = std::move(*file);
            offset_ = 0;
        }
        return true;
    }

    /// Feeds the archive the next slice of the current file, no more than the piece being made
    /// still takes; a file grown since it was opened is cut at its size then, which its header
    /// already announced.
    bool copy_some() {
        const auto left = current_->size() - offset_;
        const auto room = piece_bytes - std::min(out_.size(), piece_bytes - 1);
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, room));
        std::error_code ec;
        const auto got =
            platform::read_at(*current_, offset_, std::span(buffer_.data(), wanted), ec);
        if (ec || got == 0 ||
            archive_write_data(archive_.get(), buffer_.data(), got) !=
                static_cast<la_ssize_t>(got)) {
            return false;
        }
        offset_ += got;
        if (offset_ == current_->size()) {
            current_.reset();
        }
        return true;
    }

    std::vector<Entry> entries_;
    std::size_t next_entry_ = 0;
    std::unique_ptr<archive, ArchiveFree> archive_;
    bool opened_ = false;
    bool closed_ = false;
    /// Set once no one will read what the archive still writes.
    bool discarding_ = false;
    std::optional<platform::ReadOnlyFile> current_;
    std::uint64_t offset_ = 0;
    std::vector<char> buffer_;
    std::string out_;
};

} // namespace

std::unique_ptr<http::BodyStream> zip_stream(std::vector<Entry> entries) {
    return std::make_unique<ZipStream>(std::move(entries));
}

} // namespace caravell::zip
