#include "server/Ledger.h"

#include <QSqlQuery>
#include <string>

#include "server/Database.h"
#include "server/Money.h"
#include "server/RawQuery.h"

namespace ctb::server::ledger {
namespace {

void csvField(std::string& line, std::string_view v) {
    if (v.find_first_of(",\"\r\n") == std::string_view::npos) {
        line += v;
        return;
    }
    line += '"';
    for (char ch : v) {
        if (ch == '"') line += '"';
        line += ch;
    }
    line += '"';
}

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

// Account names that open with a bracket are virtual postings to the journal tools.
std::string accountName(bool isNull, std::string_view code) {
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
    QString sql = QStringLiteral(
                      "SELECT R.CDCONTCTBL, MAX(C.NMCONTCTBL), "
                      "COALESCE(SUM(CASE WHEN %1 < 0 THEN -%1 ELSE 0 END), 0), "
                      "COALESCE(SUM(CASE WHEN %1 > 0 THEN %1 ELSE 0 END), 0) "
                      "FROM CTB_RAZAO R LEFT JOIN CONTCTBL C ON C.CDCONTCTBL = R.CDCONTCTBL "
                      "WHERE R.CDEMPRESA = :e")
                      .arg(v);
    if (!from.isEmpty()) sql += QStringLiteral(" AND R.DTLANCLOTE >= :d1");
    if (!to.isEmpty()) sql += QStringLiteral(" AND R.DTLANCLOTE <= :d2");
    sql += QStringLiteral(" GROUP BY R.CDCONTCTBL ORDER BY %1").arg(d.binaryText(QStringLiteral("R.CDCONTCTBL")));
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
    RawQuery q(c,
               QStringLiteral("SELECT NRLANCCONT, %1, NRDOCULOTE, DSHISTLOTE, CDCONTCTBL, %2 FROM CTB_RAZAO "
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
            std::string desc = journalText(q.text(2));
            const std::string hist = journalText(q.text(3));
            if (!desc.empty() && !hist.empty()) desc += ' ';
            desc += hist;
            if (!desc.empty()) {
                buf += ' ';
                buf += desc;
            }
            buf += '\n';
        }
        buf += "    ";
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
