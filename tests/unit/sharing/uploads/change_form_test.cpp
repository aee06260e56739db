// The form of a POST /api as the collector builds it from the multipart reader: its fields,
// and its files kept, or dropped as soon as their outcome is known.
#include "sharing/uploads/change_form.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>
#include <vector>

namespace caravell::sharing {
namespace {

constexpr std::string_view boundary = "b0undary";

struct Field {
    std::string name;
    std::optional<std::string> filename; // a file part when set
    std::string data;
};

std::string form_body(const std::vector<Field>& fields) {
    std::string body;
    for (const auto& field : fields) {
        body += "--" + std::string(boundary) + "\r\nContent-Disposition: form-data; name=\"" +
                field.name + "\"";
        if (field.filename) {
            body += "; filename=\"" + *field.filename + "\"";
        }
        body += "\r\n\r\n" + field.data + "\r\n";
    }
    return body + "--" + std::string(boundary) + "--\r\n";
}

struct Collected {
    ChangeForm form;
    /// Room reserved once the form has ended, while its request goes on, and after it.
    std::int64_t reserved_at_form_end = 0;
    std::int64_t reserved_after = 0;
};

/// The form built from `fields` under `limits`, with the body's length known.
Collected collect(const std::vector<Field>& fields, const UploadLimits& limits,
                  const std::filesystem::path& spool) {
    std::atomic<std::int64_t> receiving{0};
    Collected collected;
    {
        ReservedBytes reserved(receiving);
        const auto body = form_body(fields);
        ChangeFormCollector collector(limits, spool, reserved, body.size());
        http::MultipartReader reader{std::string(boundary)};
        // In small pieces, as a slow connection gives them.
        for (std::size_t at = 0; at < body.size(); at += 7) {
            reader.feed(std::span(body.data() + at, std::min<std::size_t>(7, body.size() - at)),
                        collector);
        }
        reader.finish(collector);
        collected.form = std::move(collector.form);
        collected.reserved_at_form_end = receiving.load();
    }
    collected.reserved_after = receiving.load();
    return collected;
}

TEST(ChangeFormCollector, ReadsTextFieldsAsTheFormAsks) {
    test_support::TempDir spool;
    const auto collected = collect({{"action", {}, "  delete\t"},
                                    {"folder", {}, " trips/2024 "},
                                    {"filename", {}, "1_a.txt"},
                                    {"folder_name", {}, "New folder"},
                                    {"action", {}, "delete_all"}, // the last one wins
                                    {"unknown", {}, "dropped"}},
                                   {-1, 1000, 0}, spool.path());
    EXPECT_EQ(collected.form.action, "delete_all");
    EXPECT_EQ(collected.form.folder, "2024");
    EXPECT_EQ(collected.form.filename, "1_a.txt");
    EXPECT_EQ(collected.form.folder_name, "New folder");
    EXPECT_TRUE(collected.form.files.empty());
}

TEST(ChangeFormCollector, KeepsFilesThatMayFitAndDropsTheOthersAsTheyArrive) {
    struct Case {
        const char* what;
        UploadLimits limits;
        std::size_t size;
        bool kept;
        bool refused_for_room;
    };
    const std::array cases{
        Case{"fits", {-1, 1000, 900}, 100, true, false},
        Case{"exactly the room left", {-1, 1000, 900}, 100, true, false},
        Case{"one byte past the room", {-1, 1000, 900}, 101, false, true},
        Case{"at the per-file limit", {50, 1000, 0}, 50, true, false},
        Case{"one byte past the per-file limit", {50, 1000, 0}, 51, false, false},
    };
    for (const auto& c : cases) {
        test_support::TempDir spool;
        const auto collected =
            collect({{"files[]", "a.bin", std::string(c.size, 'x')}}, c.limits, spool.path());
        ASSERT_EQ(collected.form.files.size(), 1U) << c.what;
        const auto& file = collected.form.files.front();
        EXPECT_EQ(file.size, c.size) << c.what << ": every byte is counted";
        EXPECT_EQ(file.spool.has_value(), c.kept) << c.what;
        EXPECT_EQ(file.refused_for_room, c.refused_for_room) << c.what;
        // A kept file holds its room until its request ends; a dropped one gives it back at once.
        EXPECT_EQ(collected.reserved_at_form_end, c.kept ? static_cast<std::int64_t>(c.size) : 0)
            << c.what;
        EXPECT_EQ(collected.reserved_after, 0) << c.what;
    }
}

TEST(ChangeFormCollector, TakesFilesUnderEitherFieldNameAndNoEmptyOnes) {
    test_support::TempDir spool;
    const auto collected = collect({{"files[]", "a.txt", "a"},
                                    {"files", std::nullopt, "b"},
                                    {"files[]", "empty.txt", ""},
                                    {"attachment", "c.txt", "c"},
                                    {"files[]", "bad\xff.txt", "d"}},
                                   {-1, 1000, 0}, spool.path());
    std::vector<std::string> names;
    for (const auto& file : collected.form.files) {
        names.push_back(file.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "file", "bad\xEF\xBF\xBD.txt"}));
}

} // namespace
} // namespace caravell::sharing
