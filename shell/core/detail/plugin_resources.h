// The resource table of the plugin operations: images, menu items and
// trays under one counter of ids, and the page's event listeners. A menu
// item holds its children by rid; a tray its icon and menu by rid.
#pragma once

#include "PluginOperations.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kor::shell {

struct MenuEntry {
    std::string kind;
    std::string id;
    std::string text;
    std::string predefined;
    std::string accelerator;
    bool enabled = true;
    bool checked = false;
    std::optional<int> icon;
    std::vector<int> items;
    long long handler = 0;
};

struct TrayEntry {
    TrayState state;
    std::optional<int> icon;
    std::optional<int> menu;
    std::string temp_dir;
    long long handler = 0;
};

struct Listener {
    std::string event;
    long long handler = 0;
};

struct PluginOperations::Resources {
    int next_rid = 1;
    std::map<int, std::shared_ptr<const Image>> images;
    std::map<int, MenuEntry> menus;
    std::map<int, TrayEntry> trays;
    std::optional<int> app_menu;
    long long next_listener = 1;
    std::map<long long, Listener> listeners;
    std::map<long long, std::string> app_listeners;

    int add_rid() { return next_rid++; }
    bool holds(int rid) const { return images.count(rid) || menus.count(rid) || trays.count(rid); }
};

} // namespace kor::shell
