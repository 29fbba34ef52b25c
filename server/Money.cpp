/*
 * Turns doubles and decimal text into whole cents and cents back into text. parseDouble() writes
 * the double out as decimal text and hands it to parseText(), so both inputs obey the same limits
 * on digits and decimals. fromDouble() and fromText() are the same parsers with the reason for a
 * refusal dropped.
 */
#include "server/Money.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace ctb::server::money {

Parsed parseDouble(double value) {
    if (std::isnan(value)) return {0, Fault::NotANumber};
    // Not-a-number is tested before this, as it is not finite either and would be named too large.
    // The limit has 15 digits, which a double holds exactly.
    if (!std::isfinite(value) || std::fabs(value * 100.0) > double(kMaxCents)) return {0, Fault::TooLarge};
    // The decimal the double stands for: its shortest fixed text that reads back as the same
    // double. A sum with binary noise (0.1 + 0.2) is no amount of two decimals, and is refused.
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    if (written.ec != std::errc()) return {0, Fault::TooLarge};
    return parseText(std::string_view(text, size_t(written.ptr - text)));
}

// "-150.5" gives units 150 and frac 5, made 50 for the missing digit, hence -15050. ".5" and "5."
// are read as 50 and 500; an empty text, a lone sign or a lone point is not a number.
Parsed parseText(std::string_view t) {
    bool negative = false;
    if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    if (t.empty()) return {0, Fault::NotANumber};
    int64_t units = 0;
    int digits = 0, significant = 0;
    size_t i = 0;
    for (; i < t.size() && t[i] != '.'; ++i) {
        if (t[i] < '0' || t[i] > '9') return {0, Fault::NotANumber};
        ++digits;
        if (significant == 0 && t[i] == '0') continue;
        // Digits past the thirteenth are counted but not added, so units cannot overflow. The loop
        // goes on so that a later stray character is still reported as not a number.
        if (++significant <= 13) units = units * 10 + (t[i] - '0');
    }
    int64_t frac = 0;
    int fracDigits = 0;
    bool extraDecimals = false;
    if (i < t.size()) {
        ++i;  // the point
        for (; i < t.size(); ++i) {
            if (t[i] < '0' || t[i] > '9') return {0, Fault::NotANumber};
            if (++fracDigits > 2) {
                extraDecimals = extraDecimals || t[i] != '0';  // "1.500" is fine, "1.505" is not
                continue;
            }
            frac = frac * 10 + (t[i] - '0');
        }
        if (fracDigits == 1) frac *= 10;
        if (digits == 0 && fracDigits == 0) return {0, Fault::NotANumber};
    }
    if (significant > 13) return {0, Fault::TooLarge};
    if (extraDecimals) return {0, Fault::TooManyDecimals};
    const int64_t cents = units * 100 + frac;
    return {negative ? -cents : cents, std::nullopt};
}

std::string_view faultText(Fault f) {
    switch (f) {
    case Fault::TooLarge:
        return "valor grande demais para o campo (o máximo é 9.999.999.999.999,99)";
    case Fault::TooManyDecimals:
        return "valor com mais de duas casas decimais";
    case Fault::NotANumber:
        return "valor não é um número";
    }
    return {};
}

std::optional<int64_t> fromDouble(double value) {
    const Parsed p = parseDouble(value);
    if (p.fault) return std::nullopt;
    return p.cents;
}

std::optional<int64_t> fromText(std::string_view t) {
    const Parsed p = parseText(t);
    if (p.fault) return std::nullopt;
    return p.cents;
}

void appendJson(std::string& out, int64_t cents) {
    // Adding 1 before the negation keeps the lowest int64 from overflowing: -50 becomes 49, then
    // 50.
    uint64_t a = cents < 0 ? uint64_t(-(cents + 1)) + 1 : uint64_t(cents);
    if (cents < 0) out.push_back('-');
    out += std::to_string(a / 100);
    const unsigned frac = unsigned(a % 100);
    // 1300 is written "13", 15050 "150.5" and 5 "0.05".
    if (frac != 0) {
        out.push_back('.');
        out.push_back(char('0' + frac / 10));
        if (frac % 10 != 0) out.push_back(char('0' + frac % 10));
    }
}

std::string toText(int64_t cents) {
    uint64_t a = cents < 0 ? uint64_t(-(cents + 1)) + 1 : uint64_t(cents);
    std::string out = cents < 0 ? "-" : "";
    out += std::to_string(a / 100);
    out.push_back('.');
    out.push_back(char('0' + (a % 100) / 10));
    out.push_back(char('0' + a % 10));
    return out;
}

}  // namespace ctb::server::money
