#pragma once
#include <QString>
#include <vector>
#include "Value.h"

namespace ctb {

// How one field of a record set is declared.
struct FieldDef {
    QString name;
    FieldType type = FieldType::Text;
    int size = 20;          // text: at most this many characters; a longer text is cut on assignment
    int displayWidth = 0;   // characters a grid column shows; 0: the size (text) or a default
    QString label;          // default column title
    bool hidden = false;    // carried but not shown as a column
    QString editMask;       // the framework's mask ("99;0; ", "!99/99/0000;1; ") or empty
    bool readOnly = false;  // refused by the grids; the code may still write it
};

using FieldDefs = std::vector<FieldDef>;

inline FieldDef makeField(QString name, FieldType type, int size, QString label, bool hidden) {
    FieldDef f;
    f.name = std::move(name);
    f.type = type;
    f.size = size;
    f.label = std::move(label);
    f.hidden = hidden;
    return f;
}
inline FieldDef textField(QString name, int size, QString label = {}, bool hidden = false) {
    return makeField(std::move(name), FieldType::Text, size, std::move(label), hidden);
}
inline FieldDef dateField(QString name, QString label = {}, bool hidden = false) {
    return makeField(std::move(name), FieldType::Date, 0, std::move(label), hidden);
}
inline FieldDef numberField(QString name, QString label = {}, bool hidden = false) {
    return makeField(std::move(name), FieldType::Number, 0, std::move(label), hidden);
}
inline FieldDef boolField(QString name, QString label = {}, bool hidden = false) {
    return makeField(std::move(name), FieldType::Boolean, 0, std::move(label), hidden);
}

const char* fieldTypeName(FieldType t);  // "text", "date", "number", "boolean" as in packets

class JsonWriter;
// The "fields" member of a data packet: name, type and, for texts, size.
void writePacketFields(JsonWriter& w, const FieldDefs& defs);

}  // namespace ctb
