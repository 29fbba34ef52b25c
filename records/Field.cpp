/*
 * Names the field types and writes field declarations into a data packet, one JSON object per
 * field in declaration order, through the caller's JsonWriter.
 */
#include "Field.h"
#include "JsonWriter.h"

namespace ctb {

const char* fieldTypeName(FieldType t) {
    switch (t) {
    case FieldType::Text:
        return "text";
    case FieldType::Date:
        return "date";
    case FieldType::Number:
        return "number";
    case FieldType::Boolean:
        return "boolean";
    }
    // Reached by a value that matches no case, which is then treated as text.
    return "text";
}

void writePacketFields(JsonWriter& w, const FieldDefs& defs) {
    w.key("fields");
    w.beginArray();
    for (const FieldDef& f : defs) {
        w.beginObject();
        w.key("name");
        w.string(f.name);
        w.key("type");
        w.string(std::string_view(fieldTypeName(f.type)));
        if (f.type == FieldType::Text) {
            w.key("size");
            w.number(f.size);
        }
        w.endObject();
    }
    w.endArray();
}

}  // namespace ctb
