#include "server/Ledger.h"

#include <QSqlQuery>
#include <QStringList>
#include <string>

#include "server/Csv.h"
#include "server/Database.h"
#include "server/Money.h"
#include "server/RawQuery.h"

namespace ctb::server::ledger {
namespace {

// A journal line must not end early: a semicolon starts a comment, a line break a new line.
std::string journalText(std::string_view v) {
    std::string out;
    bool blank = false;
    for (char ch : v) {
        if (ch == ';' || ch == '\n' || ch == '\r' || ch == '\t') ch = ch == ';' ? ',' : ' ';
        if (ch == ' ') {
            if (blank) continue;  // two blanks end an account name
            blank = true;
        } else {
            blank = false;
        }
        out += ch;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    while (!out.empty() && out.front() == ' ') out.erase(0, 1);
    return out;
}

// The journal tools end an account name at two blanks, a tab or the line's end, take a line
// opening with ";" for a comment, and a name wholly in parentheses or brackets for a virtual
// posting; any other code reads back as it is written.
bool keptAsItIs(std::string_view code) {
    if (code.empty() || code.front() == ' ' || code.back() == ' ' || code.front() == ';') return false;
    if (code.find_first_of("\t\r\n") != std::string_view::npos || code.find("  ") != std::string_view::npos)
        return false;
    const bool wrapped =
        code.size() > 1 && ((code.front() == '(' && code.back() == ')') || (code.front() == '[' && code.back() == ']'));
    return !wrapped;
}

// A code the format cannot carry is written as near to it as the format allows.
std::string accountName(bool isNull, std::string_view code) {
    if (!isNull && keptAsItIs(code)) return std::string(code);
    std::string a = isNull ? std::string() : journalText(code);
    if (a.empty()) return "sem-conta";
    if (a.front() == '(' || a.front() == '[') a.insert(0, "conta ");
    return a;
}

}  // namespace

void writeTrialBalance(Connection& c, const QString& company, const QString& from, const QString& to,
                       std::ostream& out) {
    const Dialect& d = c.dialect();
    const QString v = d.cents(QStringLiteral("R.VRLANCLOTE"));
    // A posting is dated by its entry, as the journal dates it: by the entry's first line.
    const bool bounded = !from.isEmpty() || !to.isEmpty();
    const QString date = bounded ? QStringLiteral(
                                       ", FIRST_VALUE(DTLANCLOTE) OVER (PARTITION BY NRLANCCONT ORDER BY %1) "
                                       "AS DTENTRY")
                                       .arg(d.binaryText(QStringLiteral("NRSEQLANLOTE")))
                                 : QString();
    // Summed per account first and named after: the sums read the ledger's account index alone,
    // and the names are looked up once an account instead of once a posting.
    QStringList bounds;
    if (!from.isEmpty()) bounds << QStringLiteral("R.DTENTRY >= :d1");
    if (!to.isEmpty()) bounds << QStringLiteral("R.DTENTRY <= :d2");
    const QString sql =
        QStringLiteral(
            "SELECT A.CDCONTCTBL, C.NMCONTCTBL, A.DEBITS, A.CREDITS FROM ("
            "SELECT R.CDCONTCTBL, COALESCE(SUM(CASE WHEN %1 < 0 THEN -%1 ELSE 0 END), 0) AS DEBITS, "
            "COALESCE(SUM(CASE WHEN %1 > 0 THEN %1 ELSE 0 END), 0) AS CREDITS "
            "FROM (SELECT CDCONTCTBL, VRLANCLOTE%2 FROM CTB_RAZAO WHERE CDEMPRESA = :e) R%3 "
            "GROUP BY R.CDCONTCTBL) A LEFT JOIN CONTCTBL C ON C.CDCONTCTBL = A.CDCONTCTBL ORDER BY %4")
            .arg(v, date, bounded ? QStringLiteral(" WHERE ") + bounds.join(QStringLiteral(" AND ")) : QString(),
                 d.binaryText(QStringLiteral("A.CDCONTCTBL")));
    QSqlQuery q(c.db());
    q.setForwardOnly(true);
    if (!q.prepare(sql)) c.fail(q.lastError(), sql);
    q.bindValue(QStringLiteral(":e"), company);
    if (!from.isEmpty()) q.bindValue(QStringLiteral(":d1"), from);
    if (!to.isEmpty()) q.bindValue(QStringLiteral(":d2"), to);
    c.exec(q);
    out << "account,name,debits,credits,balance\n";
    std::string line;
    while (q.next()) {
        const int64_t debits = q.value(2).toLongLong(), credits = q.value(3).toLongLong();
        line.clear();
        csvField(line, q.value(0).toString().toStdString());
        line += ',';
        csvField(line, q.value(1).toString().toStdString());
        line += ',';
        line += money::toText(debits);
        line += ',';
        line += money::toText(credits);
        line += ',';
        line += money::toText(debits - credits);
        line += '\n';
        out << line;
    }
}

void writeJournal(Connection& c, const QString& company, std::ostream& out) {
    const Dialect& d = c.dialect();
    Transaction tx(c, Transaction::Kind::Read);
    RawQuery q(
        c,
        QStringLiteral("SELECT NRLANCCONT, %1, NRDOCULOTE, DSHISTLOTE, CDCONTCTBL, %2, NRLANCESTORNO FROM CTB_RAZAO "
                       "WHERE CDEMPRESA = ?1 ORDER BY NRLANCCONT, %3")
            .arg(d.dateText(QStringLiteral("DTLANCLOTE")), d.cents(QStringLiteral("VRLANCLOTE")),
                 d.binaryText(QStringLiteral("NRSEQLANLOTE"))),
        {company});
    std::string buf;
    buf.reserve(1 << 16);
    bool first = true;
    int64_t entry = 0;
    while (q.next()) {
        const int64_t nr = q.integer(0);
        if (first || nr != entry) {
            if (!first) buf += '\n';
            first = false;
            entry = nr;
            const std::string_view date = q.text(1);
            buf += date.empty() ? std::string_view("1900-01-01") : date;
            buf += " (";
            buf += std::to_string(nr);
            buf += ')';
            std::string desc;
            if (!q.isNull(6)) desc = "Estorno do lançamento " + std::to_string(q.integer(6)) + ':';
            for (const std::string& part : {journalText(q.text(2)), journalText(q.text(3))}) {
                if (!desc.empty() && !part.empty()) desc += ' ';
                desc += part;
            }
            if (!desc.empty()) {
                buf += ' ';
                buf += desc;
            }
            buf += '\n';
        }
        // Released postings are cleared; the mark also keeps a code's own leading "*" or "!".
        buf += "    * ";
        buf += accountName(q.isNull(4), q.text(4));
        buf += "  ";
        buf += money::toText(-q.integer(5));
        buf += '\n';
        if (buf.size() > (1 << 16) - 512) {
            out << buf;
            buf.clear();
        }
    }
    out << buf;
    tx.commit();
}

}  // namespace ctb::server::ledger
