/*
 * Keeps one SQL query for each conference check and turns its result into a data packet that can
 * be compared with the server's. A table holds the select expressions and the rest of each
 * statement with engine-neutral markers. referenceSql picks the entry of a check and has the
 * dialect fill in the markers, and referencePacket binds company and batch, runs the statement and
 * writes the rows. The "$" on a select expression is read twice, once to build the SQL and once to
 * choose how the value is written, so both passes must follow the same table entry.
 */
#include "ConferenceReference.h"

#include <QSqlQuery>
#include <QStringList>
#include <array>
#include <vector>

#include "server/Database.h"
#include "server/Dialect.h"
#include "server/Packet.h"

namespace ctb::server::test {

namespace {

using conference::Check;

struct Reference {
    std::vector<const char*> select;  // in the order of the check's fields; "$" marks an amount
    const char* tail;                 // FROM ... WHERE ... ORDER BY
};

// {B:x} is x compared character by character; {NOCODE} and {CODE} say the line has no / has a
// commercial code (blanks alone are no code).
const std::array<Reference, conference::kChecks>& references() {
    // Entries stand in the order of conference::indexOf. COALESCE before NOT IN matters: a null
    // type would make the condition null and drop the line. In the second entry the shares are
    // summed before the join, so a line of 100.00 with shares of 60.00 and 30.00 appears once, as
    // 90.00 differs from 100.00; a line without shares does not appear there. In the third, the
    // LEFT JOIN keeps shares whose branch does not exist. The last has no GROUP BY and so gives
    // one row even for an empty batch; lines of 100.00 and -30.00 give 100.00, -30.00 and 70.00.
    static const std::array<Reference, conference::kChecks> defs = {{
        {{"L.NRLANCLOTE", "L.CDLOTE", "L.CDCONTCTBL", "L.NRSEQLANLOTE"},
         "FROM LANCLOTE L JOIN CONTCTBL C ON C.CDCONTCTBL = L.CDCONTCTBL "
         "WHERE L.CDEMPRESA = ?1 AND L.CDLOTE = ?2 AND C.IDCONTCCUS IN ('G', 'R') AND NOT EXISTS "
         "(SELECT 1 FROM RATECCUS R WHERE R.CDEMPRESA = L.CDEMPRESA AND R.CDLOTE = L.CDLOTE "
         "AND R.NRLANCLOTE = L.NRLANCLOTE AND R.NRSEQLANLOTE = L.NRSEQLANLOTE) "
         "ORDER BY {B:L.NRLANCLOTE}, {B:L.NRSEQLANLOTE}"},
        {{"L.NRLANCLOTE", "L.CDLOTE", "L.CDCONTCTBL", "L.NRSEQLANLOTE"},
         "FROM LANCLOTE L JOIN (SELECT CDEMPRESA, CDLOTE, NRLANCLOTE, NRSEQLANLOTE, SUM(VRRATECCUS) AS S "
         "FROM RATECCUS WHERE CDEMPRESA = ?1 AND CDLOTE = ?2 "
         "GROUP BY CDEMPRESA, CDLOTE, NRLANCLOTE, NRSEQLANLOTE) R ON R.CDEMPRESA = L.CDEMPRESA "
         "AND R.CDLOTE = L.CDLOTE AND R.NRLANCLOTE = L.NRLANCLOTE AND R.NRSEQLANLOTE = L.NRSEQLANLOTE "
         "WHERE L.CDEMPRESA = ?1 AND L.CDLOTE = ?2 AND R.S <> L.VRLANCLOTE "
         "ORDER BY {B:L.NRLANCLOTE}, {B:L.NRSEQLANLOTE}"},
        {{"R.CDLOTE", "R.NRLANCLOTE", "R.NRSEQLANLOTE", "L.CDCONTCTBL", "C.NMCONTCTBL", "R.CDFILIAL", "F.NMFILIAL"},
         "FROM RATECCUS R JOIN LANCLOTE L ON L.CDEMPRESA = R.CDEMPRESA AND L.CDLOTE = R.CDLOTE "
         "AND L.NRLANCLOTE = R.NRLANCLOTE AND L.NRSEQLANLOTE = R.NRSEQLANLOTE "
         "LEFT JOIN CONTCTBL C ON C.CDCONTCTBL = L.CDCONTCTBL LEFT JOIN FILIAL F ON F.CDFILIAL = R.CDFILIAL "
         "WHERE R.CDEMPRESA = ?1 AND R.CDLOTE = ?2 AND (F.CDEMPRESA IS NULL OR F.CDEMPRESA <> R.CDEMPRESA) "
         "ORDER BY {B:R.NRLANCLOTE}, {B:R.NRSEQLANLOTE}, {B:R.CDFILIAL}, {B:R.CDCENTCUST}"},
        {{"R.NRLANCLOTE", "L.CDCONTCTBL", "R.CDFILIAL", "R.CDCENTCUST"},
         "FROM RATECCUS R JOIN LANCLOTE L ON L.CDEMPRESA = R.CDEMPRESA AND L.CDLOTE = R.CDLOTE "
         "AND L.NRLANCLOTE = R.NRLANCLOTE AND L.NRSEQLANLOTE = R.NRSEQLANLOTE "
         "WHERE R.CDEMPRESA = ?1 AND R.CDLOTE = ?2 AND NOT EXISTS (SELECT 1 FROM CENTCUSTFIL X "
         "WHERE X.CDFILIAL = R.CDFILIAL AND X.CDCENTCUST = R.CDCENTCUST) "
         "ORDER BY {B:R.NRLANCLOTE}, {B:R.NRSEQLANLOTE}, {B:R.CDFILIAL}, {B:R.CDCENTCUST}"},
        {{"L.CDCONTCTBL", "L.NRSEQLANLOTE", "L.NRLANCLOTE"},
         "FROM LANCLOTE L JOIN CONTCTBL C ON C.CDCONTCTBL = L.CDCONTCTBL "
         "WHERE L.CDEMPRESA = ?1 AND L.CDLOTE = ?2 AND C.IDTIPOCOME IN ('F', 'C', 'B') AND {NOCODE} "
         "ORDER BY {B:L.NRLANCLOTE}, {B:L.NRSEQLANLOTE}"},
        {{"L.CDLOTE", "L.NRLANCLOTE", "L.CDCONTCTBL", "L.IDLLOTCOME", "L.CDLLOTCOME", "L.NRSEQLANLOTE"},
         "FROM LANCLOTE L WHERE L.CDEMPRESA = ?1 AND L.CDLOTE = ?2 AND {CODE} "
         "AND COALESCE(L.IDLLOTCOME, '') NOT IN ('F', 'C', 'B') "
         "ORDER BY {B:L.NRLANCLOTE}, {B:L.NRSEQLANLOTE}"},
        {{"L.CDLOTE", "L.NRLANCLOTE", "L.CDCONTCTBL", "L.IDLLOTCOME", "L.CDLLOTCOME", "L.NRSEQLANLOTE"},
         "FROM LANCLOTE L LEFT JOIN CONTCTBL C ON C.CDCONTCTBL = L.CDCONTCTBL "
         "WHERE L.CDEMPRESA = ?1 AND L.CDLOTE = ?2 AND {CODE} "
         "AND COALESCE(C.IDTIPOCOME, '') NOT IN ('F', 'C', 'B') "
         "ORDER BY {B:L.NRLANCLOTE}, {B:L.NRSEQLANLOTE}"},
        {{"L.CDLOTE", "L.NRLANCLOTE", "L.CDCONTCTBL", "L.CDLLOTCOME", "L.NRSEQLANLOTE"},
         "FROM LANCLOTE L WHERE L.CDEMPRESA = ?1 AND L.CDLOTE = ?2 AND L.IDLLOTCOME = 'F' AND {CODE} "
         "AND NOT EXISTS (SELECT 1 FROM FORNECEDOR X WHERE X.CDFORNECED = L.CDLLOTCOME) "
         "ORDER BY {B:L.NRLANCLOTE}, {B:L.NRSEQLANLOTE}"},
        {{"L.NRLANCLOTE", "L.CDLOTE", "L.CDCONTCTBL", "L.CDLLOTCOME"},
         "FROM LANCLOTE L WHERE L.CDEMPRESA = ?1 AND L.CDLOTE = ?2 AND L.IDLLOTCOME = 'C' AND {CODE} "
         "AND NOT EXISTS (SELECT 1 FROM CLIENTE X WHERE X.CDCLIENTE = L.CDLLOTCOME) "
         "ORDER BY {B:L.NRLANCLOTE}, {B:L.NRSEQLANLOTE}"},
        {{"L.CDLOTE", "L.NRLANCLOTE", "L.CDCONTCTBL", "L.CDLLOTCOME"},
         "FROM LANCLOTE L WHERE L.CDEMPRESA = ?1 AND L.CDLOTE = ?2 AND L.IDLLOTCOME = 'B' AND {CODE} "
         "AND NOT EXISTS (SELECT 1 FROM CONTCORR X WHERE X.CDREDUCONT = L.CDLLOTCOME) "
         "ORDER BY {B:L.NRLANCLOTE}, {B:L.NRSEQLANLOTE}"},
        {{"L.NRLANCLOTE"},
         "FROM LANCLOTE L JOIN CAPALOTE H ON H.CDEMPRESA = L.CDEMPRESA AND H.CDLOTE = L.CDLOTE "
         "WHERE L.CDEMPRESA = ?1 AND L.CDLOTE = ?2 AND (L.DTLANCLOTE IS NULL "
         "OR L.DTLANCLOTE < H.DTINICLOTE OR L.DTLANCLOTE > H.DTFINALOTE) "
         "GROUP BY L.NRLANCLOTE ORDER BY {B:L.NRLANCLOTE}"},
        {{"L.NRLANCLOTE", "$SUM(L.VRLANCLOTE)"},
         "FROM LANCLOTE L WHERE L.CDEMPRESA = ?1 AND L.CDLOTE = ?2 "
         "GROUP BY L.NRLANCLOTE HAVING SUM(L.VRLANCLOTE) <> 0 ORDER BY {B:L.NRLANCLOTE}"},
        {{"$SUM(CASE WHEN L.VRLANCLOTE > 0 THEN L.VRLANCLOTE ELSE 0 END)",
          "$SUM(CASE WHEN L.VRLANCLOTE < 0 THEN L.VRLANCLOTE ELSE 0 END)", "$SUM(L.VRLANCLOTE)"},
         "FROM LANCLOTE L WHERE L.CDEMPRESA = ?1 AND L.CDLOTE = ?2"},
    }};
    return defs;
}

const Reference& referenceOf(Check c) { return references()[conference::indexOf(c)]; }

// Placeholders of the reference texts, expanded per engine.
QString expand(const Dialect& d, QString s) {
    // Each pass replaces the first marker left and searches again from the start, so the dialect's
    // text must not contain "{B:" itself, and each marker needs its closing brace. For
    // "{B:L.NRLANCLOTE}" at 0 the brace is at 15: the 12 characters from position 3 go to
    // binaryText and all 16 are replaced.
    for (;;) {
        const qsizetype at = s.indexOf(QLatin1String("{B:"));
        if (at < 0) break;
        const qsizetype end = s.indexOf(QLatin1Char('}'), at);
        s.replace(at, end - at + 1, d.binaryText(s.mid(at + 3, end - at - 3)));
    }
    // COALESCE and TRIM bring a null, an empty and an all-blank code to the same empty text, so
    // exactly one of the two conditions holds for a line.
    s.replace(QLatin1String("{NOCODE}"), QLatin1String("TRIM(COALESCE(L.CDLLOTCOME, '')) = ''"));
    s.replace(QLatin1String("{CODE}"), QLatin1String("TRIM(COALESCE(L.CDLLOTCOME, '')) <> ''"));
    return s;
}

}  // namespace

// The text still has ?1 and ?2 in it, left for the caller to bind. An expression such as
// "$SUM(L.VRLANCLOTE)" loses its "$" and goes through the dialect's cents; the others are selected
// as they stand.
QString referenceSql(Check check, const Dialect& d) {
    const Reference& ref = referenceOf(check);
    QStringList select;
    for (const char* expr : ref.select) {
        const QString e = QString::fromLatin1(expr);
        select << (e.startsWith(QLatin1Char('$')) ? d.cents(e.mid(1)) : e);
    }
    return expand(d, QStringLiteral("SELECT ") + select.join(QStringLiteral(", ")) + QLatin1Char(' ') +
                         QString::fromLatin1(ref.tail));
}

std::string referencePacket(Connection& c, Check check, const QString& company, const QString& batch) {
    QString sql = referenceSql(check, c.dialect());
    // QtSql takes named placeholders or a bare "?", not numbered ones. A name may occur more than
    // once, as the company does in the query with the summed shares, and one bindValue serves each
    // occurrence.
    sql.replace(QLatin1String("?1"), QLatin1String(":e"));
    sql.replace(QLatin1String("?2"), QLatin1String(":l"));
    QSqlQuery q(c.db());
    // Rows are read once, in order, so the driver need not keep them; this has to be set before
    // the query is prepared.
    q.setForwardOnly(true);
    if (!q.prepare(sql)) c.fail(q.lastError(), sql);
    q.bindValue(QStringLiteral(":e"), company);
    q.bindValue(QStringLiteral(":l"), batch);
    c.exec(q);
    const Reference& ref = referenceOf(check);
    const std::vector<FieldSpec> fields = conference::fieldsOf(check);
    std::string out;
    PacketWriter w(out, fields);
    while (q.next()) {
        w.beginRow();
        // Column i of the query is written as field i of the packet, so the select list must match
        // fieldsOf in number and order.
        for (int i = 0; i < int(ref.select.size()); ++i) {
            // Amounts already come from the SQL in the form the dialect's cents gives them. Other
            // columns may be null, such as the branch name when the LEFT JOIN finds no branch.
            if (ref.select[size_t(i)][0] == '$') w.cents(q.value(i));
            else w.textOrNull(q.value(i));
        }
        w.endRow();
    }
    // Also reached when no row was found, so a check without findings still gives a finished
    // packet.
    w.finish();
    return out;
}

}  // namespace ctb::server::test
