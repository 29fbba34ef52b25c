#pragma once
#include <QDate>
#include <QString>
#include <variant>

namespace ctb {

enum class FieldType { Text, Date, Number, Boolean };

// One field value as the windows and the server see it. Dates carry only the day.
class Value {
public:
    Value() = default;  // null
    Value(const QString& text) : v_(text) {}
    Value(const char* text) : v_(QString::fromUtf8(text)) {}
    Value(double number) : v_(number) {}
    Value(int number) : v_(double(number)) {}
    Value(bool flag) : v_(flag) {}
    Value(QDate date) : v_(date.isValid() ? Storage(date) : Storage()) {}

    bool isNull() const { return v_.index() == 0; }
    bool isText() const { return std::holds_alternative<QString>(v_); }
    bool isNumber() const { return std::holds_alternative<double>(v_); }
    bool isBool() const { return std::holds_alternative<bool>(v_); }
    bool isDate() const { return std::holds_alternative<QDate>(v_); }

    // Conversions never throw: a null or mismatched value gives the empty text, 0, false or an
    // invalid date.
    QString toText() const;  // numbers in the shortest form that reads back, dates YYYY-MM-DD
    double toNumber() const;
    bool toBool() const;
    QDate toDate() const;

    bool operator==(const Value& o) const { return v_ == o.v_; }
    bool operator!=(const Value& o) const { return !(*this == o); }

private:
    using Storage = std::variant<std::monostate, QString, double, bool, QDate>;
    Storage v_;
};

// Shortest decimal text that reads back to exactly the same double ("13", "150.25", "-0.5").
QString numberText(double value);

}  // namespace ctb
