// The resumable uploads that are receiving bytes in this process, so one is never fed by two
// requests at once.
#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace caravell::sharing {

class UploadsInProgress {
public:
    /// Upload `id` marked as receiving until destroyed. Move-only.
    class Claim {
    public:
        Claim(UploadsInProgress& owner, std::string id) : owner_(&owner), id_(std::move(id)) {}
        Claim(Claim&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)), id_(std::move(other.id_)) {}
        Claim& operator=(Claim&&) = delete;
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;
        ~Claim() {
            if (owner_ != nullptr) {
                owner_->release(id_);
            }
        }

    private:
        UploadsInProgress* owner_;
        std::string id_;
    };

    /// Marks upload `id` as receiving; nothing when another request of this process has it.
    std::optional<Claim> claim(const std::string& id) {
        const std::lock_guard lock(mutex_);
        if (!ids_.insert(id).second) {
            return std::nullopt;
        }
        return Claim(*this, id);
    }

private:
    void release(const std::string& id) noexcept {
        const std::lock_guard lock(mutex_);
        ids_.erase(id);
    }

    std::mutex mutex_;
    std::set<std::string> ids_;
};

} // namespace caravell::sharing
