/*
 * Refuses rows of CAPALOTE, LANCLOTE and RATECCUS whose values break the batch rules, and old rows
 * that lack a loaded field. check picks the rules by table name and lets other tables pass, while
 * requireWholeOldRow works from the column list of whatever table it gets. Acceptance is a plain
 * return, refusal an exception.
 */
#include "server/ValueRules.h"

#include "server/Errors.h"

namespace ctb::server::value_rules {
namespace {

// A missing field and a null one both give nullptr, so the rules below skip both.
const Cell* cellOf(const Row& r, const char* name) {
    auto it = r.find(QLatin1StringView(name));
    return it == r.end() || it->second.isNull() ? nullptr : &it->second;
}

void checkHeader(const Row& r) {
    // A null status is the column's default ("D").
    if (const Cell* status = cellOf(r, "IDLOTE")) {
        // The match is exact: "d" and an empty text are refused.
        const QString& s = status->text;
        if (s != QLatin1String("D") && s != QLatin1String("C") && s != QLatin1String("L"))
            throw Refusal(QStringLiteral("Status de lote inválido: \"%1\" (os status são D, C e L).").arg(s));
    }
    if (const Cell* errors = cellOf(r, "QTERROLOTE"); errors && errors->integer < 0)
        throw Refusal(QStringLiteral("A quantidade de erros do lote não pode ser negativa."));
    const Cell* start = cellOf(r, "DTINICLOTE");
    const Cell* end = cellOf(r, "DTFINALOTE");
    // "YYYY-MM-DD" texts compare as the dates do.
    if (start && end && !start->text.isEmpty() && !end->text.isEmpty() && end->text < start->text)
        throw Refusal(QStringLiteral("Data inicial deve ser menor ou igual a data final."));
}

void checkEntryNumber(const Row& r) {
    const Cell* n = cellOf(r, "NRLANCLOTE");
    if (!n) return;  // the key check names a missing key
    // The explicit range admits ASCII digits only: "000012" passes, "12" and "00001A" do not.
    bool digits = n->text.size() == 6;
    for (QChar ch : n->text) digits = digits && ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
    if (!digits)
        throw Refusal(QStringLiteral("Número de lançamento inválido: \"%1\" (são seis dígitos).").arg(n->text));
}

}  // namespace

void check(const Table& t, const Row& row) {
    if (t.name == QLatin1String("CAPALOTE")) checkHeader(row);
    else if (t.name == QLatin1String("LANCLOTE") || t.name == QLatin1String("RATECCUS")) checkEntryNumber(row);
}

// A field present with a null value counts as given; only its absence is refused.
void requireWholeOldRow(const Table& t, const Row& old) {
    for (const Column& c : t.columns) {
        if (!c.loaded || old.count(c.name)) continue;
        throw BadParams(
            QStringLiteral("Pacote de alterações inválido: a linha original não traz o campo %1.").arg(c.name));
    }
}

}  // namespace ctb::server::value_rules
