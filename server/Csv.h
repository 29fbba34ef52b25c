#pragma once
#include <string>
#include <string_view>

namespace ctb::server {

// Appends one CSV field: quoted, with its quotes doubled, when it holds a comma, a quote or a
// line break; as it is otherwise.
inline void csvField(std::string& line, std::string_view v) {
    if (v.find_first_of(",\"\r\n") == std::string_view::npos) {
        line += v;
        return;
    }
    line += '"';
    for (char ch : v) {
        if (ch == '"') line += '"';
        line += ch;
    }
    line += '"';
}

}  // namespace ctb::server
