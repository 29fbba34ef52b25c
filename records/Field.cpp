#include "Field.h"

namespace ctb {

const char* fieldTypeName(FieldType t) {
    switch (t) {
    case FieldType::Text: return "text";
    case FieldType::Date: return "date";
    case FieldType::Number: return "number";
    case FieldType::Boolean: return "boolean";
    }
    return "text";
}

}  // namespace ctb
