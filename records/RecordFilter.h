#pragma once
// Filter expressions of the record set: "[F] op literal" joined by AND.
#include <QString>
#include <string>
#include <vector>
#include "CellStore.h"
#include "Field.h"

namespace ctb::detail {

struct FilterTerm {
    enum Op { Eq, Ne, Lt, Gt, Le, Ge };
    int field = -1;
    FieldType type = FieldType::Text;
    Op op = Eq;
    std::string text;  // text fields: UTF-8 literal
    double number = 0;
    int32_t day = 0;
    bool flag = false;
};

struct Filter {
    std::vector<FilterTerm> terms;
    bool empty() const { return terms.empty(); }
    bool passes(const Cell* row, const Arena& arena) const;
};

// Throws RecordSetError on a malformed expression or an unknown field.
Filter parseFilter(const QString& expression, const FieldDefs& defs);

// dd/MM/yyyy or yyyy-MM-dd; false when it is neither or not a real date.
bool parseTypedDay(const QString& text, int32_t& day);
// "1234.5", "1234,5", "1.234,50", "-3"; false when it is not a number.
bool parseTypedNumber(const QString& text, double& value);

}  // namespace ctb::detail
