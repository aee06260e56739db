// File answers: the static responder's plan applied to an open file.
#include "http/files/file_answer.hpp"

#include "http/files/file_answer_plan.hpp"

namespace caravell::http {
namespace {

/// All values of a list header joined with ", ", as HTTP allows for repeated fields.
std::optional<std::string_view> joined_list(const Request& request, bhttp::field field,
                                            std::string& storage) {
    // A lone field is returned as a view into the request, while several are joined in `storage`
    // and viewed there. The caller must therefore keep both alive as long as the result is used.
    const auto [first, last] = request.head().equal_range(field);
    if (first == last) {
        return std::nullopt;
    }
    if (std::next(first) == last) {
        return first->value();
    }
    for (auto it = first; it != last; ++it) {
        // `storage` must come in empty, since its emptiness decides whether a separator is due.
        if (!storage.empty()) {
            storage += ", ";
        }
        storage += it->value();
    }
    return storage;
}

// Views one field in place; unlike joined_list, it does not combine repeats.
std::optional<std::string_view> single(const Request& request, bhttp::field field) {
    const auto it = request.head().find(field);
    if (it == request.head().end()) {
        return std::nullopt;
    }
    return it->value();
}

/// The plan applied to `file`: `headers` first, then the plan's own.
Answer planned_answer(platform::ReadOnlyFile file, const FileRequest& conditions,
                      HeaderList headers) {
    // Size and time are read here, before the file is moved into the answer below.
    auto plan = plan_file_answer(FileFacts{file.size(), file.modified()}, conditions);
    Answer answer;
    answer.status = plan.status;
    answer.headers = std::move(headers);
    for (auto& header : plan.headers) {
        answer.headers.push_back(std::move(header));
    }
    if (plan.send_body) {
        answer.file = FileBody{std::move(file), plan.offset, plan.length};
    } else {
        // A 304 is marked as having no body at all, while 400, 412 and 416 leave the mark false.
        answer.omit_body = plan.status == 304;
    }
    return answer;
}

} // namespace

Answer whole_file_answer(platform::ReadOnlyFile file, HeaderList headers) {
    Answer answer;
    answer.headers = std::move(headers);
    // Read first because the braces below are evaluated left to right: the file would already be
    // moved from when its size was asked for.
    const auto size = file.size();
    answer.file = FileBody{std::move(file), 0, size};
    return answer;
}

Answer conditional_file_answer(platform::ReadOnlyFile file, const Request& request,
                               HeaderList headers) {
    // These back the joined views in `conditions`, so they must live until planned_answer returns.
    // Each list needs its own string.
    std::string if_match_storage;
    std::string if_none_match_storage;
    FileRequest conditions;
    conditions.range = single(request, bhttp::field::range);
    conditions.if_range = single(request, bhttp::field::if_range);
    conditions.if_match = joined_list(request, bhttp::field::if_match, if_match_storage);
    conditions.if_none_match =
        joined_list(request, bhttp::field::if_none_match, if_none_match_storage);
    conditions.if_modified_since = single(request, bhttp::field::if_modified_since);
    conditions.if_unmodified_since = single(request, bhttp::field::if_unmodified_since);
    conditions.has_accept_encoding = request.head().count(bhttp::field::accept_encoding) > 0;
    return planned_answer(std::move(file), conditions, std::move(headers));
}

Answer ranged_file_answer(platform::ReadOnlyFile file, const Request& request, HeaderList headers) {
    FileRequest conditions;
    conditions.range = single(request, bhttp::field::range);
    // Leaving early keeps validators and Accept-Ranges, which the plan would add, out of the plain
    // answer.
    if (!conditions.range) {
        return whole_file_answer(std::move(file), std::move(headers));
    }
    // The match and date conditions stay unset, so this path cannot end in 304 or 412.
    conditions.if_range = single(request, bhttp::field::if_range);
    conditions.has_accept_encoding = request.head().count(bhttp::field::accept_encoding) > 0;
    return planned_answer(std::move(file), conditions, std::move(headers));
}

} // namespace caravell::http
