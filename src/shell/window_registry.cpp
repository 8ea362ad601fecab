/*
 * Keeps one WindowState per label in an ordered map, and every method holds the same mutex for its
 * whole run. Readers get copies that later changes don't touch, while update works on the stored
 * state itself.
 */
#include "shell/window_registry.hpp"

namespace zorv::shell {

bool WindowRegistry::add(const std::string& label) {
    std::lock_guard lock(mutex_);
    // A duplicate label leaves the stored state as it was.
    return windows_.emplace(label, WindowState{}).second;
}

void WindowRegistry::remove(const std::string& label) {
    std::lock_guard lock(mutex_);
    windows_.erase(label);
}

bool WindowRegistry::exists(const std::string& label) const {
    std::lock_guard lock(mutex_);
    return windows_.contains(label);
}

std::optional<WindowState> WindowRegistry::state(const std::string& label) const {
    std::lock_guard lock(mutex_);
    const auto found = windows_.find(label);
    if (found == windows_.end()) return std::nullopt;
    return found->second;
}

void WindowRegistry::update(const std::string& label, const std::function<void(WindowState&)>& change) {
    std::lock_guard lock(mutex_);
    const auto found = windows_.find(label);
    // The mutex isn't recursive, so `change` must not call back into this registry.
    if (found != windows_.end()) change(found->second);
}

std::vector<std::string> WindowRegistry::labels() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> result;
    for (const auto& [label, state] : windows_) result.push_back(label);
    return result;
}

}  // namespace zorv::shell
