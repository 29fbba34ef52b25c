#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ctb::server {

// Amounts are whole cents in int64 everywhere on the server. This file is the only place
// where they meet other representations, and it never rounds silently:
//  - a JSON number is accepted when its shortest decimal text (the one that reads back as the
//    same double) has at most two decimals: 0.1 is, 1.0000000001 and 0.1 + 0.2 are refused;
//  - decimal text ("150.25", "-3", "0.5") is read exactly; more than two decimals is refused.
// Stored amounts fit NUMERIC(15,2): at most 13 integer digits.
namespace money {

inline constexpr int64_t kMaxCents = 999'999'999'999'999;  // 9,999,999,999,999.99

// Why an amount was refused; a size fault is named before a decimals fault.
enum class Fault { TooLarge, TooManyDecimals, NotANumber };
struct Parsed {
    int64_t cents = 0;
    std::optional<Fault> fault;
};
Parsed parseDouble(double value);
Parsed parseText(std::string_view text);
// The fault in words, to follow "Valor inválido para o campo X: " (UTF-8, no final stop).
std::string_view faultText(Fault f);

std::optional<int64_t> fromDouble(double value);
std::optional<int64_t> fromText(std::string_view text);

// "150.25", "-0.5", "13": the shortest decimal text of the amount, as packets carry it.
void appendJson(std::string& out, int64_t cents);
std::string toText(int64_t cents);  // always two decimals: "150.25", "-0.50"

}  // namespace money
}  // namespace ctb::server
