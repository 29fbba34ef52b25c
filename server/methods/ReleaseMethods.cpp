// Release of a checked batch to the ledger and its reversal, with the number of the first
// ledger entry a release would take.
#include <QDate>
#include <QSqlQuery>

#include "records/JsonWriter.h"
#include "server/Accounts.h"
#include "server/Conference.h"
#include "server/Database.h"
#include "server/Errors.h"
#include "server/LedgerChain.h"
#include "server/Money.h"
#include "server/Release.h"
#include "server/Rows.h"
#include "server/Rpc.h"
#include "server/Sessions.h"

namespace ctb::server {

const QString kNoEntries = QStringLiteral("Não há lançamento cadastrado para a capa de lote informada.");
const QString kHeldByOther = QStringLiteral("Lote está sendo utilizado por outro usuário.");
const QString kNotChecked = QStringLiteral("Lote foi alterado por outro usuário.");
const QString kHasFindings =
    QStringLiteral("Lote possui inconsistências na conferência e não pode ser liberado. Confira o lote novamente.");
const QString kStartOutside =
    QStringLiteral("Data inicial de lançamento de lote está fora do período de lançamento contábil.");
const QString kEndOutside = QStringLiteral("Data final de lançamento de lote está fora do período contábil.");

namespace {

const QString kE = QStringLiteral(":e");
const QString kL = QStringLiteral(":l");

struct Header {
    QString status, start, end;
    bool errorsNull = true;
    qlonglong errors = 0;
};

// With `lock`, the header row stays taken until the transaction ends: callers queue on it.
std::optional<Header> header(Connection& c, const QString& company, const QString& batch, bool lock = false) {
    const Dialect& d = c.dialect();
    QSqlQuery& q =
        c.prepare(QStringLiteral("SELECT IDLOTE, QTERROLOTE, %1, %2 FROM CAPALOTE "
                                 "WHERE CDEMPRESA = :e AND CDLOTE = :l")
                      .arg(d.dateText(QStringLiteral("DTINICLOTE")), d.dateText(QStringLiteral("DTFINALOTE"))) +
                  (lock ? d.forUpdate() : QString()));
    q.bindValue(kE, company);
    q.bindValue(kL, batch);
    c.exec(q);
    std::optional<Header> out;
    if (q.next()) {
        out = Header{q.value(0).toString(), q.value(2).toString(), q.value(3).toString(), q.value(1).isNull(),
                     q.value(1).toLongLong()};
    }
    q.finish();
    return out;
}

// The batch's writes are not serializable (they queue on the header row instead), so a write
// committed while this serializable transaction waited for the header is not seen by it. Every
// write of a line or an apportionment row gives the batch a new version (header writes change
// the header row itself): taking the version row then fails this transaction, which is run
// again from the start and sees the write.
void requireUnchangedSince(Connection& c, const QString& company, const QString& batch) {
    QSqlQuery& q =
        c.prepare(QStringLiteral("SELECT NRVERSAO FROM CTB_VERSAOLOTE WHERE CDEMPRESA = :e AND CDLOTE = :l") +
                  c.dialect().forUpdate());
    q.bindValue(kE, company);
    q.bindValue(kL, batch);
    c.exec(q);
    q.finish();
}

struct Parameters {
    bool found = false;
    QString start, end;
    bool commercial = false, management = false;
};

Parameters parameters(Connection& c, const QString& company) {
    const Dialect& d = c.dialect();
    QSqlQuery& q =
        c.prepare(QStringLiteral("SELECT %1, %2, IDCONTCOME, IDCONTGERE FROM CONTOPECTBL "
                                 "WHERE CDEMPRESA = :e")
                      .arg(d.dateText(QStringLiteral("DTINICLANC")), d.dateText(QStringLiteral("DTFINALANC"))));
    q.bindValue(kE, company);
    c.exec(q);
    Parameters p;
    if (q.next()) {
        p.found = true;
        p.start = q.value(0).toString();
        p.end = q.value(1).toString();
        p.commercial = q.value(2).toString() == QLatin1String("S");
        p.management = q.value(3).toString() == QLatin1String("S");
    }
    q.finish();
    return p;
}

// Dates are "YYYY-MM-DD" texts, so they compare as texts. A missing bound holds nothing in.
bool within(const QString& date, const QString& from, const QString& to) {
    return !date.isEmpty() && !from.isEmpty() && !to.isEmpty() && from <= date && date <= to;
}

void requirePeriod(const Header& h, const Parameters& p) {
    if (!within(h.start, p.start, p.end)) throw Refusal(kStartOutside);
    if (!within(h.end, p.start, p.end)) throw Refusal(kEndOutside);
}

// The rows of a check's answer, valid until the parser's next parse.
simdjson::dom::array rowsOf(simdjson::dom::parser& parser, const std::string& packet) {
    simdjson::dom::element doc;
    simdjson::dom::array rows;
    if (parser.parse(packet).get(doc) || doc["rows"].get_array().get(rows))
        throw ServerError(rpc_code::Internal, QStringLiteral("Resposta de verificação inválida."));
    return rows;
}

struct Totals {
    int64_t credit = 0, debit = 0;
};

int64_t centsAt(simdjson::dom::array row, size_t i) {
    simdjson::dom::element e;
    double v = 0;
    if (row.at(i).get(e) || e.is_null() || e.get_double().get(v)) return 0;
    return money::fromDouble(v).value_or(0);
}

// The last check answers one row of totals (CREDITO, DEBITO, TOTALGERAL); a TOTALGERAL not
// exactly 0 is a finding.
bool totalsDiffer(simdjson::dom::parser& parser, const std::string& packet, Totals& totals) {
    for (auto r : rowsOf(parser, packet)) {
        simdjson::dom::array row;
        if (r.get_array().get(row)) break;
        totals = Totals{centsAt(row, 0), centsAt(row, 1)};
        simdjson::dom::element total;
        if (row.at(2).get(total) || total.is_null()) return false;
        double v = 0;
        if (total.get_double().get(v)) return true;
        return v != 0;
    }
    return false;
}

int64_t scalar(Connection& c, const QString& sql, const QString& company) {
    QSqlQuery& q = c.prepare(sql);
    q.bindValue(kE, company);
    c.exec(q);
    int64_t v = 0;
    if (q.next()) v = q.value(0).toLongLong();
    q.finish();
    return v;
}

bool hasLines(Connection& c, const QString& company, const QString& batch) {
    QSqlQuery& q = c.prepare(QStringLiteral("SELECT 1 FROM LANCLOTE WHERE CDEMPRESA = :e AND CDLOTE = :l LIMIT 1"));
    q.bindValue(kE, company);
    q.bindValue(kL, batch);
    c.exec(q);
    const bool any = q.next();
    q.finish();
    return any;
}

bool findings(Connection& c, const QString& company, const QString& batch, Totals& totals) {
    const Parameters p = parameters(c, company);
    const auto answers = conference::evaluate(c, company, batch);
    simdjson::dom::parser parser;
    for (const conference::Check check : conference::kAllChecks) {
        if (check == conference::Check::Totals) continue;
        if (conference::ofApportionment(check) && !p.management) continue;
        if (conference::ofCommercialCodes(check) && !p.commercial) continue;
        if (rowsOf(parser, answers->of(check)).size() > 0) return true;
    }
    return totalsDiffer(parser, answers->of(conference::Check::Totals), totals);
}

// Runs `sql` on the batch; its first row, if any, is a refusal worded by `word`.
template <class Word>
void refuseFirstRow(Connection& c, const QString& sql, const QString& company, const QString& batch, Word word) {
    QSqlQuery& q = c.prepare(sql);
    q.bindValue(kE, company);
    q.bindValue(kL, batch);
    c.exec(q);
    std::optional<QString> why;
    if (q.next()) why = word(q);
    q.finish();
    if (why) throw Refusal(*why);
}

// The first line, in entry and line order, on an account the chart lacks, holds as synthetic or
// leaves empty: such a line would post to no account of the ledger.
void requirePostableAccounts(Connection& c, const QString& company, const QString& batch) {
    const Dialect& d = c.dialect();
    refuseFirstRow(
        c,
        QStringLiteral("SELECT L.NRLANCLOTE, L.NRSEQLANLOTE, L.CDCONTCTBL, C.IDTIPOCONT FROM LANCLOTE L "
                       "LEFT JOIN CONTCTBL C ON C.CDCONTCTBL = L.CDCONTCTBL "
                       "WHERE L.CDEMPRESA = :e AND L.CDLOTE = :l AND (C.IDTIPOCONT IS NULL "
                       "OR C.IDTIPOCONT <> 'A' OR TRIM(L.CDCONTCTBL) = '') ORDER BY %1, %2 LIMIT 1")
            .arg(d.binaryText(QStringLiteral("L.NRLANCLOTE")), d.binaryText(QStringLiteral("L.NRSEQLANLOTE"))),
        company, batch, [](QSqlQuery& q) {
            accounts::Entry held;
            if (!q.value(3).isNull()) held.kind = q.value(3).toString();
            return accounts::refusal(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), held);
        });
}

// A ledger entry has one date: the first entry, in entry order, whose lines carry different
// dates (or some a date and some none) holds the batch back.
void requireOneDatePerEntry(Connection& c, const QString& company, const QString& batch) {
    const Dialect& d = c.dialect();
    refuseFirstRow(
        c,
        QStringLiteral(
            "SELECT NRLANCLOTE, %1, %2, COUNT(DTLANCLOTE) - COUNT(*) FROM LANCLOTE "
            "WHERE CDEMPRESA = :e AND CDLOTE = :l GROUP BY NRLANCLOTE "
            "HAVING MIN(DTLANCLOTE) <> MAX(DTLANCLOTE) OR (COUNT(DTLANCLOTE) > 0 AND COUNT(DTLANCLOTE) < COUNT(*)) "
            "ORDER BY %3 LIMIT 1")
            .arg(d.dateText(QStringLiteral("MIN(DTLANCLOTE)")), d.dateText(QStringLiteral("MAX(DTLANCLOTE)")),
                 d.binaryText(QStringLiteral("NRLANCLOTE"))),
        company, batch, [](QSqlQuery& q) -> std::optional<QString> {
            const auto shown = [](const QString& iso) {
                return QDate::fromString(iso.left(10), Qt::ISODate).toString(QStringLiteral("dd/MM/yyyy"));
            };
            const QString first = shown(q.value(1).toString()), last = shown(q.value(2).toString());
            const QString dates = q.value(3).toLongLong() < 0 ? QStringLiteral("%1 e sem data").arg(first)
                                                              : QStringLiteral("de %1 a %2").arg(first, last);
            return QStringLiteral(
                       "Lançamento %1: partidas com datas diferentes (%2); um lançamento contábil tem uma "
                       "só data.")
                .arg(q.value(0).toString(), dates);
        });
}

QString amountText(int64_t cents) { return QString::fromStdString(money::toText(cents)); }

void prxLancContQtd(CallContext& ctx, const Args& a, JsonWriter& w) {
    // The period the client passes (argument 2) plays no part: numbers run on per company.
    const QString company = a.text(0), batch = a.text(1);
    Transaction tx(ctx.db, Transaction::Kind::Read);
    if (!batchStatus(ctx.db, company, batch)) throw Refusal(kBatchMissing);
    if (!hasLines(ctx.db, company, batch)) {
        tx.commit();
        w.string(std::string_view("N_Lanc"));
        return;
    }
    const int64_t next = release::nextEntryNumber(ctx.db, company);
    tx.commit();
    w.string(QString::number(next));
}

void liberar(CallContext& ctx, const Args& a, JsonWriter& w) {
    // Argument 2 (an entry number) and argument 3 (a user name) come from the client and are
    // not used: the server numbers the entries and knows the session's user.
    const auto summary = release::release(ctx, a.text(0), a.text(1));
    w.string(summary);
}

void reverteLote(CallContext& ctx, const Args& a, JsonWriter& w) {
    w.string(release::reverse(ctx, a.text(0), a.text(1)));
}

}  // namespace

namespace release {

int64_t nextEntryNumber(Connection& c, const QString& company) {
    return scalar(c, QStringLiteral("SELECT COALESCE(MAX(NRLANCFIM), 0) + 1 FROM CTB_LIBERACAO WHERE CDEMPRESA = :e"),
                  company);
}

void requireLedgerLines(Connection& c, const QString& company, const QString& batch) {
    requirePostableAccounts(c, company, batch);
    requireOneDatePerEntry(c, company, batch);
}

// Steps 4 and 5, the release record and the status of step 6, in the caller's transaction;
// the caller checks the batch.
Posting post(Connection& c, const QString& company, const QString& batch, const QString& user, qlonglong now,
             bool linesCommitted) {
    const Dialect& d = c.dialect();
    // Before the numbers: the company's releases queue here, so numbers and links go in order.
    const chain::Tail tail = chain::take(c, company);
    const int64_t first = nextEntryNumber(c, company);
    const int64_t number = scalar(
        c, QStringLiteral("SELECT COALESCE(MAX(NRLIBERACAO), 0) + 1 FROM CTB_LIBERACAO WHERE CDEMPRESA = :e"), company);
    std::unique_ptr<chain::Ahead> links;
    if (linesCommitted) links = chain::Ahead::ofRelease(c, company, batch, tail, first, number, user, now);

    // Stored entry by entry, in line order, as the chain reads them.
    QSqlQuery& lines = c.prepare(
        QStringLiteral("INSERT INTO CTB_RAZAO (CDEMPRESA, CDLOTE, NRLANCLOTE, NRSEQLANLOTE, DTLANCLOTE, "
                       "CDCONTCTBL, CDHISTPADR, NRDOCULOTE, DSHISTLOTE, VRLANCLOTE, CDLLOTCOME, NRLIBERACAO, "
                       "NMUSUARIO, DTLIBERACAO, NRLANCCONT, IDFCONTLANCLOTE) "
                       "SELECT CDEMPRESA, CDLOTE, NRLANCLOTE, NRSEQLANLOTE, DTLANCLOTE, CDCONTCTBL, CDHISTPADR, "
                       "NRDOCULOTE, DSHISTLOTE, VRLANCLOTE, CDLLOTCOME, :n, :u, :t, "
                       "DENSE_RANK() OVER (ORDER BY %1) + :f - 1, IDFCONTLANCLOTE "
                       "FROM LANCLOTE WHERE CDEMPRESA = :e AND CDLOTE = :l ORDER BY %1, %2")
            .arg(d.binaryText(QStringLiteral("NRLANCLOTE")), d.binaryText(QStringLiteral("NRSEQLANLOTE"))));
    lines.bindValue(QStringLiteral(":n"), qlonglong(number));
    lines.bindValue(QStringLiteral(":u"), user);
    lines.bindValue(QStringLiteral(":t"), now);
    lines.bindValue(QStringLiteral(":f"), qlonglong(first));
    lines.bindValue(kE, company);
    lines.bindValue(kL, batch);
    c.exec(lines);
    const int64_t lineCount = lines.numRowsAffected();
    const int64_t last =
        scalar(c, QStringLiteral("SELECT MAX(NRLANCCONT) FROM CTB_RAZAO WHERE CDEMPRESA = :e"), company);

    QSqlQuery& shares = c.prepare(QStringLiteral(
        "INSERT INTO CTB_RAZAORATEIO (CDEMPRESA, CDLOTE, NRLANCLOTE, NRSEQLANLOTE, CDFILIAL, CDCENTCUST, "
        "VRRATECCUS, DTCOMPRATECCUS, NRLIBERACAO) "
        "SELECT CDEMPRESA, CDLOTE, NRLANCLOTE, NRSEQLANLOTE, CDFILIAL, CDCENTCUST, VRRATECCUS, DTCOMPRATECCUS, :n "
        "FROM RATECCUS WHERE CDEMPRESA = :e AND CDLOTE = :l"));
    shares.bindValue(QStringLiteral(":n"), qlonglong(number));
    shares.bindValue(kE, company);
    shares.bindValue(kL, batch);
    c.exec(shares);
    const int shareCount = shares.numRowsAffected();
    if (links) links->finish(c, last, lineCount, shareCount);
    else chain::extend(c, company, tail, first, last, shareCount > 0);

    QSqlQuery& rec = c.prepare(
        QStringLiteral("INSERT INTO CTB_LIBERACAO (CDEMPRESA, NRLIBERACAO, CDLOTE, NMUSUARIO, DTLIBERACAO, NRLANCINI, "
                       "NRLANCFIM, QTPARTIDAS) VALUES (:e, :n, :l, :u, :t, :f, :z, :q)"));
    rec.bindValue(kE, company);
    rec.bindValue(QStringLiteral(":n"), qlonglong(number));
    rec.bindValue(kL, batch);
    rec.bindValue(QStringLiteral(":u"), user);
    rec.bindValue(QStringLiteral(":t"), now);
    rec.bindValue(QStringLiteral(":f"), qlonglong(first));
    rec.bindValue(QStringLiteral(":z"), qlonglong(last));
    rec.bindValue(QStringLiteral(":q"), qlonglong(lineCount));
    c.exec(rec);

    QSqlQuery& st = c.prepare(
        QStringLiteral("UPDATE CAPALOTE SET IDLOTE = 'L' WHERE CDEMPRESA = :e AND CDLOTE = :l AND IDLOTE = 'C'"));
    st.bindValue(kE, company);
    st.bindValue(kL, batch);
    c.exec(st);
    if (st.numRowsAffected() != 1) throw Refusal(kNotChecked);

    return Posting{number, first, last, lineCount, shareCount};
}

// Release, in one transaction:
//  0. the batch taken: writes of the batch under way are waited for, later ones wait;
//  1. the header: present, checked ("C"), its stored error count 0 or empty, its period inside
//     the company's accounting period;
//  2. the lock: refused when another live session holds the batch, taken otherwise;
//  3. every line on a postable account, every entry under one date, and the conference's
//     checks evaluated again on the stored batch: no finding may remain;
//  4. the entries' numbers: the next free ledger number of the company, one per entry, in
//     entry order;
//  5. the lines and their apportionment rows copied into the ledger;
//  6. the release recorded (user of the session, time, numbers), the status set to "L",
//     the audit line written.
QString release(CallContext& ctx, const QString& company, const QString& batch) {
    Connection& c = ctx.db;
    Transaction tx(c);
    const auto h = header(c, company, batch, true);
    if (!h) throw Refusal(kBatchMissing);
    requireUnchangedSince(c, company, batch);
    if (h->status != QLatin1String("C")) throw Refusal(kNotChecked);
    if (!h->errorsNull && h->errors != 0) throw Refusal(kHasFindings);
    requirePeriod(*h, parameters(c, company));
    if (locks::acquire(c, ctx.session, company, batch) == QLatin1String(locks::kHeld))
        refuseHeldByOther(c, company, batch);
    if (!hasLines(c, company, batch)) throw Refusal(kNoEntries);
    requireLedgerLines(c, company, batch);
    Totals t;
    if (findings(c, company, batch, t)) throw Refusal(kHasFindings);

    const Posting p = post(c, company, batch, ctx.session.user, nowSeconds(), true);

    QString summary = QStringLiteral(
                          "Lote %1 liberado: %2 lançamento(s) contábil(is), nº %3 a %4, %5 partida(s), "
                          "crédito %6, débito %7.")
                          .arg(batch)
                          .arg(p.last - p.first + 1)
                          .arg(p.first)
                          .arg(p.last)
                          .arg(p.lines)
                          .arg(amountText(t.credit), amountText(-t.debit));
    auditBatch(c, ctx.session.user, ctx.method, {company, batch}, QStringLiteral("CTB_RAZAO"),
               QStringLiteral("release"), company + QLatin1Char('/') + batch,
               QStringLiteral("liberacao=%1;lancamentos=%2-%3;partidas=%4;rateios=%5")
                   .arg(p.number)
                   .arg(p.first)
                   .arg(p.last)
                   .arg(p.lines)
                   .arg(p.shares));
    tx.commit();
    return summary;
}

// Reversal, in one transaction: the header released ("L") and inside the accounting period;
// for every posting and apportionment row of its release a counter-row with the other sign,
// under the company's next entry numbers (one per entry countered, in entry order); the reversal
// recorded as a row of its own naming the release; the status back to "C"; the audit line.
// Nothing already in the ledger is changed.
QString reverse(CallContext& ctx, const QString& company, const QString& batch) {
    Connection& c = ctx.db;
    // It hands out entry numbers, as a release does: the same kind of transaction. The header
    // row is taken as well, so a release or reversal of the same batch waits for this one.
    Transaction tx(c);
    const auto h = header(c, company, batch, true);
    if (!h) throw Refusal(kBatchMissing);
    if (h->status != QLatin1String("L")) throw Refusal(kNotChecked);
    requirePeriod(*h, parameters(c, company));
    // No lock is asked for: nobody can change a released batch, and whoever changes it after
    // the reversal needs the lock then.

    // The batch's release that no reversal has taken back yet (none for a batch released before
    // the ledger kept its reversals: nothing to counter then).
    QSqlQuery& open = c.prepare(QStringLiteral(
        "SELECT MAX(R.NRLIBERACAO) FROM CTB_LIBERACAO R WHERE R.CDEMPRESA = :e AND R.CDLOTE = :l "
        "AND R.NRLIBREVERTIDA IS NULL AND R.DTREVERSAO IS NULL AND NOT EXISTS (SELECT 1 FROM CTB_LIBERACAO V "
        "WHERE V.CDEMPRESA = R.CDEMPRESA AND V.NRLIBREVERTIDA = R.NRLIBERACAO)"));
    open.bindValue(kE, company);
    open.bindValue(kL, batch);
    c.exec(open);
    const QVariant released = open.next() ? open.value(0) : QVariant();
    open.finish();

    const qlonglong now = nowSeconds();
    const chain::Tail tail = chain::take(c, company);
    const int64_t first = nextEntryNumber(c, company);
    const int64_t number = scalar(
        c, QStringLiteral("SELECT COALESCE(MAX(NRLIBERACAO), 0) + 1 FROM CTB_LIBERACAO WHERE CDEMPRESA = :e"), company);
    int64_t countered = 0, shareCount = 0, last = first - 1;
    if (!released.isNull()) {
        const qlonglong r = released.toLongLong();
        // Postings of a release are never changed, and this reversal holds the batch.
        auto links = chain::Ahead::ofReversal(c, company, r, tail, first, number, ctx.session.user, now);
        QSqlQuery& lines = c.prepare(
            QStringLiteral("INSERT INTO CTB_RAZAO (CDEMPRESA, CDLOTE, NRLANCLOTE, NRSEQLANLOTE, DTLANCLOTE, "
                           "CDCONTCTBL, CDHISTPADR, NRDOCULOTE, DSHISTLOTE, VRLANCLOTE, CDLLOTCOME, NRLIBERACAO, "
                           "NMUSUARIO, DTLIBERACAO, NRLANCCONT, NRLANCESTORNO, IDFCONTLANCLOTE) "
                           "SELECT CDEMPRESA, CDLOTE, NRLANCLOTE, NRSEQLANLOTE, DTLANCLOTE, CDCONTCTBL, CDHISTPADR, "
                           "NRDOCULOTE, DSHISTLOTE, -VRLANCLOTE, CDLLOTCOME, :n, :u, :t, "
                           "DENSE_RANK() OVER (ORDER BY NRLANCCONT) + :f - 1, NRLANCCONT, IDFCONTLANCLOTE "
                           "FROM CTB_RAZAO WHERE CDEMPRESA = :e AND NRLIBERACAO = :r ORDER BY NRLANCCONT, CDRAZAO"));
        lines.bindValue(QStringLiteral(":n"), qlonglong(number));
        lines.bindValue(QStringLiteral(":u"), ctx.session.user);
        lines.bindValue(QStringLiteral(":t"), now);
        lines.bindValue(QStringLiteral(":f"), qlonglong(first));
        lines.bindValue(kE, company);
        lines.bindValue(QStringLiteral(":r"), r);
        c.exec(lines);
        countered = lines.numRowsAffected();
        if (countered > 0)
            last = scalar(c, QStringLiteral("SELECT MAX(NRLANCCONT) FROM CTB_RAZAO WHERE CDEMPRESA = :e"), company);

        QSqlQuery& shares = c.prepare(QStringLiteral(
            "INSERT INTO CTB_RAZAORATEIO (CDEMPRESA, CDLOTE, NRLANCLOTE, NRSEQLANLOTE, CDFILIAL, CDCENTCUST, "
            "VRRATECCUS, DTCOMPRATECCUS, NRLIBERACAO) "
            "SELECT CDEMPRESA, CDLOTE, NRLANCLOTE, NRSEQLANLOTE, CDFILIAL, CDCENTCUST, -VRRATECCUS, DTCOMPRATECCUS, :n "
            "FROM CTB_RAZAORATEIO WHERE CDEMPRESA = :e AND NRLIBERACAO = :r"));
        shares.bindValue(QStringLiteral(":n"), qlonglong(number));
        shares.bindValue(kE, company);
        shares.bindValue(QStringLiteral(":r"), r);
        c.exec(shares);
        shareCount = shares.numRowsAffected();
        links->finish(c, last, countered, shareCount);

        QSqlQuery& rec = c.prepare(QStringLiteral(
            "INSERT INTO CTB_LIBERACAO (CDEMPRESA, NRLIBERACAO, CDLOTE, NMUSUARIO, DTLIBERACAO, NRLANCINI, "
            "NRLANCFIM, QTPARTIDAS, NRLIBREVERTIDA) VALUES (:e, :n, :l, :u, :t, :f, :z, :q, :r)"));
        rec.bindValue(kE, company);
        rec.bindValue(QStringLiteral(":n"), qlonglong(number));
        rec.bindValue(kL, batch);
        rec.bindValue(QStringLiteral(":u"), ctx.session.user);
        rec.bindValue(QStringLiteral(":t"), now);
        // A reversal without counter-entries takes no number: the range stays below the next one.
        rec.bindValue(QStringLiteral(":f"), qlonglong(countered > 0 ? first : first - 1));
        rec.bindValue(QStringLiteral(":z"), qlonglong(last));
        rec.bindValue(QStringLiteral(":q"), qlonglong(countered));
        rec.bindValue(QStringLiteral(":r"), r);
        c.exec(rec);
    }

    QSqlQuery& st = c.prepare(
        QStringLiteral("UPDATE CAPALOTE SET IDLOTE = 'C' WHERE CDEMPRESA = :e AND CDLOTE = :l AND IDLOTE = 'L'"));
    st.bindValue(kE, company);
    st.bindValue(kL, batch);
    c.exec(st);
    if (st.numRowsAffected() != 1) throw Refusal(kNotChecked);
    auditBatch(c, ctx.session.user, ctx.method, {company, batch}, QStringLiteral("CTB_RAZAO"),
               QStringLiteral("reverse"), company + QLatin1Char('/') + batch,
               countered > 0 ? QStringLiteral("reversao=%1;liberacao=%2;lancamentos=%3-%4;partidas=%5;rateios=%6")
                                   .arg(number)
                                   .arg(released.toLongLong())
                                   .arg(first)
                                   .arg(last)
                                   .arg(countered)
                                   .arg(shareCount)
                             : QStringLiteral("partidas=0"));
    tx.commit();
    if (countered == 0) return QStringLiteral("Lote %1 revertido: nenhuma partida no razão a estornar.").arg(batch);
    return QStringLiteral("Lote %1 revertido: %2 partida(s) estornada(s) no razão, lançamento(s) nº %3 a %4.")
        .arg(batch)
        .arg(countered)
        .arg(first)
        .arg(last);
}

}  // namespace release

void addReleaseMethods(MethodTable& t) {
    using A = Arg;
    t["PrxLancContQtd"] = {{A::Text, A::Text, A::Text}, prxLancContQtd};
    t["Liberar"] = {{A::Text, A::Text, A::Text, A::Text}, liberar};
    t["ReverteLote"] = {{A::Text, A::Text}, reverteLote};
}

}  // namespace ctb::server
