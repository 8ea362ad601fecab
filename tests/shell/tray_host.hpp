#pragma once

// A stand-in for the desktop's tray host on a private session bus: it takes the registrations of
// tray items (the StatusNotifierWatcher role) and reads and clicks their menus over dbusmenu, as
// the desktop's panel would.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/gui_support.hpp"

namespace zorv::testing {

class TrayHost {
public:
    explicit TrayHost(shell::testing_gui::PrivateBus& bus);

    struct Item {
        std::string name;  // bus name
        std::string path;  // object path
        bool operator==(const Item&) const = default;
    };

    // Every registration so far, oldest first.
    [[nodiscard]] std::vector<Item> registrations() const;
    // Waits for a registration after the first `seen` ones.
    [[nodiscard]] std::optional<Item> wait_for_item(std::size_t seen);
    // Whether the item is still offered (exported and active).
    [[nodiscard]] bool is_shown(const Item& item);
    // The menu's labels by their item ids, once it has `count` of them.
    [[nodiscard]] std::map<std::string, int> menu(const Item& item, std::size_t count = 2);
    // A click on the menu entry with this label.
    [[nodiscard]] bool click(const Item& item, const std::string& label);

private:
    std::optional<std::string> menu_path(const Item& item);

    shell::testing_gui::PrivateBus& bus_;
    mutable std::mutex mutex_;
    std::vector<Item> registrations_;
};

}  // namespace zorv::testing
