// The lists of the sharing page: the store's folders, and the files of one folder.
#pragma once

#include "http/fields/query.hpp"
#include "http/server/answer.hpp"
#include "sharing/share_context.hpp"

namespace caravell::sharing {

/// "action=folders": the folders of the store root with their file counts and sizes, by name
/// (compared lower-cased, stable); the store root is made first when missing.
http::Answer folder_list(const ShareContext& context);

/// "action=list": the plain files of the folder that the query's "folder" names (the store
/// root when it names none), newest first.
http::Answer file_list(const ShareContext& context, const http::QueryMap& query);

} // namespace caravell::sharing
