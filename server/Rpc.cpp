/*
 * Checks and reads the positional arguments of a call, and builds the table of batch methods that
 * calls are looked up in. Each argument is first tested by argumentFits against the kind its
 * method declares; the Args readers then convert it without testing the kind again, so they count
 * on that check having passed. Amounts get a further test when read, because their limits are
 * finer than "is a number".
 */
#include "server/Rpc.h"

#include <QDate>

#include "server/Errors.h"
#include "server/Money.h"

namespace ctb::server {
namespace {

// The client's empty date travels as null; older callers send the zero date of their
// platform or an empty text. All mean "no date".
bool isZeroDate(std::string_view s) { return s.empty() || s == "1899-12-30" || s == "0000-00-00"; }

// The length is tested first because exactly ten characters are read: a shorter text would be read
// past its end, and a longer one would pass on its beginning alone. A well-formed day that does
// not exist, such as "2023-02-30", fails at isValid().
bool isDateText(std::string_view s) {
    if (isZeroDate(s)) return true;
    if (s.size() != 10) return false;
    return QDate::fromString(QString::fromLatin1(s.data(), 10), Qt::ISODate).isValid();
}

}  // namespace

bool argumentFits(simdjson::dom::element e, Arg kind) {
    switch (kind) {
    case Arg::Text: {
        // No engine keeps a NUL inside a text; the PostgreSQL driver would cut the statement at it.
        if (e.is_null()) return true;
        std::string_view s;
        // get() returns an error code, zero on success, hence the negation.
        return !e.get_string().get(s) && s.find('\0') == std::string_view::npos;
    }
    case Arg::Date: {
        if (e.is_null()) return true;
        std::string_view s;
        return !e.get_string().get(s) && isDateText(s);
    }
    case Arg::Number:
        return e.is_number();
    case Arg::Boolean:
        return e.is_bool();
    case Arg::Packet:
        return e.is_object();
    }
    return false;
}

simdjson::dom::element Args::element(size_t i) const { return params_.at(i).value_unsafe(); }

QString Args::text(size_t i) const {
    std::string_view s;
    if (element(i).get_string().get(s)) return {};
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

QString Args::date(size_t i) const {
    std::string_view s;
    if (element(i).get_string().get(s) || isZeroDate(s)) return {};
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

// Whole numbers work too: get_double converts a JSON integer, which argumentFits accepts as a
// Number.
double Args::number(size_t i) const { return element(i).get_double().value_unsafe(); }

int64_t Args::cents(size_t i) const {
    const money::Parsed p = money::parseDouble(number(i));
    // The message counts arguments from one, so index 0 is reported as "Argumento 1".
    if (p.fault)
        throw BadParams(
            QStringLiteral("Argumento %1: %2.").arg(i + 1).arg(QString::fromUtf8(money::faultText(*p.fault))));
    return p.cents;
}

bool Args::boolean(size_t i) const { return element(i).get_bool().value_unsafe(); }

const MethodTable& batchMethods() {
    // Built on the first call and shared from then on; C++ makes this initialisation happen once
    // even when threads arrive together.
    static const MethodTable table = [] {
        MethodTable t;
        addHeaderMethods(t);
        addEntryMethods(t);
        addApportionmentMethods(t);
        addOptionMethods(t);
        addConferenceMethods(t);
        addReleaseMethods(t);
        addReportMethods(t);
        addFContMethods(t);
        addImportMethods(t);
        addHistoryMethods(t);
        return t;
    }();
    return table;
}

}  // namespace ctb::server
