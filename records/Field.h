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

inline FieldDef textField(QString name, int size, QString label = {}, bool hidden = false) {
    FieldDef f;
    f.name = std::move(name);
    f.type = FieldType::Text;
    f.size = size;
    f.label = std::move(label);
    f.hidden = hidden;
    return f;
}
inline FieldDef dateField(QString name, QString label = {}, bool hidden = false) {
    FieldDef f;
    f.name = std::move(name);
    f.type = FieldType::Date;
    f.size = 0;
    f.label = std::move(label);
    f.hidden = hidden;
    return f;
}
inline FieldDef numberField(QString name, QString label = {}, bool hidden = false) {
    FieldDef f;
    f.name = std::move(name);
    f.type = FieldType::Number;
    f.size = 0;
    f.label = std::move(label);
    f.hidden = hidden;
    return f;
}
inline FieldDef boolField(QString name, QString label = {}, bool hidden = false) {
    FieldDef f;
    f.name = std::move(name);
    f.type = FieldType::Boolean;
    f.size = 0;
    f.label = std::move(label);
    f.hidden = hidden;
    return f;
}

const char* fieldTypeName(FieldType t);  // "text", "date", "number", "boolean" as in packets

}  // namespace ctb
