/*
 * Rounds by working on decimal digits as text rather than on the binary value. decimalText()
 * splits the shortest round-trip text at the point, cuts or pads the fraction, carries a round-up
 * through the digits and puts the sign back; roundDecimal() reads that text back into a double.
 */
#include "DecimalText.h"

#include <charconv>
#include <cmath>
#include <string>

namespace ctb {

namespace {

// Shortest round-trip text in fixed notation, without sign: "2.675", "1234.5", "0.000001".
std::string shortestFixed(double magnitude) {
    // Large enough for any finite double in fixed notation: the largest has 309 integer digits.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

}  // namespace

QString decimalText(double value, int decimals) {
    if (!std::isfinite(value)) value = 0;
    if (decimals < 0) decimals = 0;
    const bool negative = std::signbit(value);
    const std::string text = shortestFixed(std::fabs(value));

    const size_t dot = text.find('.');
    std::string intPart = dot == std::string::npos ? text : text.substr(0, dot);
    std::string frac = dot == std::string::npos ? std::string() : text.substr(dot + 1);

    // The first dropped digit decides: 2.675 at two decimals drops '5' and rounds up.
    bool roundUp = frac.size() > size_t(decimals) && frac[size_t(decimals)] >= '5';
    frac.resize(size_t(decimals), '0');
    std::string digits = intPart + frac;
    if (roundUp) {
        int i = int(digits.size()) - 1;
        for (; i >= 0; --i) {
            if (digits[size_t(i)] == '9') {
                digits[size_t(i)] = '0';
            } else {
                ++digits[size_t(i)];
                break;
            }
        }
        // The carry ran past the first digit: 9.995 gives "999", then "000", then "1000", which
        // splits into "10.00".
        if (i < 0) digits.insert(digits.begin(), '1');
    }
    intPart = digits.substr(0, digits.size() - size_t(decimals));
    frac = digits.substr(digits.size() - size_t(decimals));

    // Tested after rounding, so -0.001 at two decimals gives "0.00" without a sign.
    const bool zero = digits.find_first_not_of('0') == std::string::npos;
    std::string out = (negative && !zero) ? "-" : "";
    out += intPart.empty() ? "0" : intPart;
    if (decimals > 0) out += "." + frac;
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

double roundDecimal(double value, int decimals) {
    const std::string text = decimalText(value, decimals).toStdString();
    double out = 0;
    std::from_chars(text.data(), text.data() + text.size(), out);
    return out;
}

}  // namespace ctb
