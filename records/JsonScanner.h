#pragma once
#include <cstring>
#include <string_view>

namespace ctb {

// A structure scanner over JSON text: finds where values begin and end without building
// anything, so a data packet of a million rows is neither copied nor indexed by it (whoever
// needs the values parses them once, and only once). Strings are followed with their escapes,
// not decoded; a number is checked for its characters only.
class JsonScanner {
public:
    explicit JsonScanner(std::string_view s, size_t from = 0) : s_(s), i_(from) {}

    size_t pos() const { return i_; }
    void seek(size_t to) { i_ = to; }
    void skipBlanks() {
        while (i_ < s_.size() && blank(s_[i_])) ++i_;
    }
    bool atEnd() {
        skipBlanks();
        return i_ >= s_.size();
    }
    bool peek(char c) {
        skipBlanks();
        return i_ < s_.size() && s_[i_] == c;
    }
    bool eat(char c) {
        if (!peek(c)) return false;
        ++i_;
        return true;
    }
    // A string; `raw` gets its text between the quotes, escapes left as written.
    bool string(std::string_view* raw = nullptr) {
        if (!eat('"')) return false;
        const size_t begin = i_;
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (c == '\\') {
                i_ += 2;
                continue;
            }
            if (c == '"') {
                if (raw) *raw = s_.substr(begin, i_ - begin);
                ++i_;
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) return false;
            ++i_;
        }
        return false;
    }
    bool value(int depth = 0) {
        if (depth > kMaxDepth) return false;
        skipBlanks();
        if (i_ >= s_.size()) return false;
        const char c = s_[i_];
        if (c == '"') return string();
        if (c == '{') {
            ++i_;
            if (eat('}')) return true;
            do {
                if (!string() || !eat(':') || !value(depth + 1)) return false;
            } while (eat(','));
            return eat('}');
        }
        if (c == '[') {
            ++i_;
            if (eat(']')) return true;
            do {
                if (!value(depth + 1)) return false;
            } while (eat(','));
            return eat(']');
        }
        const size_t begin = i_;
        while (i_ < s_.size() && !std::strchr(",]} \t\r\n", s_[i_])) ++i_;
        const std::string_view token = s_.substr(begin, i_ - begin);
        if (token == "true" || token == "false" || token == "null") return true;
        if (token.empty() || !(token[0] == '-' || (token[0] >= '0' && token[0] <= '9'))) return false;
        return token.find_first_not_of("0123456789+-.eE") == std::string_view::npos;
    }
    // Elements of the array starting here, or -1.
    long long countArray() {
        if (!eat('[')) return -1;
        if (eat(']')) return 0;
        long long n = 0;
        do {
            if (!value(1)) return -1;
            ++n;
        } while (eat(','));
        return eat(']') ? n : -1;
    }

    static bool blank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

private:
    static constexpr int kMaxDepth = 64;
    std::string_view s_;
    size_t i_ = 0;
};

}  // namespace ctb
