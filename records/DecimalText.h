#pragma once
#include <QString>

namespace ctb {

// Rounding of amounts, in one place. A double such as 2.675 is stored as 2.67499999...; the
// user typed and sees 2.675, so rounding works on the shortest decimal text that reads back
// to the same double, half away from zero: 2.675 → 2.68, -0.125 → -0.13, 1.005 → 1.01.
// A value that is not finite counts as 0. Decimals below 0 count as 0.

// The rounded value as plain text with exactly `decimals` decimals, "." as the decimal
// point, no grouping, "-" only when the rounded value is not zero: "1234.50", "-0.13".
QString decimalText(double value, int decimals);

// The double nearest to the rounded decimal value.
double roundDecimal(double value, int decimals);

}  // namespace ctb
