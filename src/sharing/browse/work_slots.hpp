// A fixed number of places for one kind of work, so that no more of it runs at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

namespace caravell::sharing {

class WorkSlots {
public:
    explicit WorkSlots(std::size_t count)
        : free_(std::make_shared<std::atomic<std::size_t>>(count)) {}

    /// One place, taken until dropped; it may outlive the WorkSlots it came from.
    class Held {
    public:
        explicit Held(std::shared_ptr<std::atomic<std::size_t>> free) : free_(std::move(free)) {}
        Held(Held&&) noexcept = default;
        Held& operator=(Held&&) = delete;
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        ~Held() {
            if (free_) {
                free_->fetch_add(1);
            }
        }

    private:
        std::shared_ptr<std::atomic<std::size_t>> free_;
    };

    /// A place, or nothing when all are taken.
    std::optional<Held> try_take() const {
        auto free = free_->load();
        do {
            if (free == 0) {
                return std::nullopt;
            }
        } while (!free_->compare_exchange_weak(free, free - 1));
        return Held(free_);
    }

private:
    std::shared_ptr<std::atomic<std::size_t>> free_;
};

} // namespace caravell::sharing
