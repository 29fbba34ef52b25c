/*
 * Converts a Value between its stored type and text, number, boolean or date, falling back to an
 * empty result instead of throwing. Text is parsed leniently, while numbers and dates are written
 * in one fixed form.
 */
#include "Value.h"
#include <charconv>
#include <cmath>

namespace ctb {

QString numberText(double value) {
    if (value == 0) return QStringLiteral("0");  // also folds -0
    if (!std::isfinite(value)) return QStringLiteral("0");
    char buf[64];
    // to_chars ignores the locale and writes no terminating zero, hence the explicit length below.
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return QString::fromLatin1(buf, int(r.ptr - buf));
}

QString Value::toText() const {
    // The cases are positions in Storage, so reordering that variant breaks them.
    switch (v_.index()) {
    case 1:
        return std::get<QString>(v_);
    case 2:
        return numberText(std::get<double>(v_));
    case 3:
        return std::get<bool>(v_) ? QStringLiteral("true") : QStringLiteral("false");
    case 4:
        return std::get<QDate>(v_).toString(QStringLiteral("yyyy-MM-dd"));
    default:
        return {};
    }
}

double Value::toNumber() const {
    if (auto p = std::get_if<double>(&v_)) return *p;
    if (auto p = std::get_if<bool>(&v_)) return *p ? 1 : 0;
    if (auto p = std::get_if<QString>(&v_)) {
        bool ok = false;
        // "150,25" reads as 150.25, but "1.234,56" becomes "1.234.56", fails to parse and gives 0.
        double d = QString(*p).replace(QLatin1Char(','), QLatin1Char('.')).trimmed().toDouble(&ok);
        return ok ? d : 0;
    }
    return 0;
}

bool Value::toBool() const {
    if (auto p = std::get_if<bool>(&v_)) return *p;
    if (auto p = std::get_if<double>(&v_)) return *p != 0;
    if (auto p = std::get_if<QString>(&v_)) {
        const QString t = p->trimmed().toLower();
        return t == QLatin1String("true") || t == QLatin1String("s") || t == QLatin1String("1");
    }
    return false;
}

QDate Value::toDate() const {
    if (auto p = std::get_if<QDate>(&v_)) return *p;
    if (auto p = std::get_if<QString>(&v_)) {
        // The stored form is tried first, then the displayed one; if neither fits, the date is
        // invalid.
        QDate d = QDate::fromString(*p, QStringLiteral("yyyy-MM-dd"));
        if (!d.isValid()) d = QDate::fromString(*p, QStringLiteral("dd/MM/yyyy"));
        return d;
    }
    return {};
}

}  // namespace ctb
