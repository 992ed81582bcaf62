// Matching a planted failure's name against the test build's list of them.
#pragma once
#include <string_view>

// 1 when `name` is one of the comma-separated names in `list`, whole: "slow-hold" does not match
// "slow-hold-long", nor "hold" "slow-hold".
inline int FaultListHas(std::string_view list, std::string_view name) {
    while (!list.empty()) {
        size_t comma = list.find(',');
        if (list.substr(0, comma) == name)
            return 1;
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }
    return 0;
}
