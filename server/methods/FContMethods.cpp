// The FCONT classification of a batch's lines: the batches the tool may pick, whether a batch
// has lines, and the classification itself.
#include "records/CodeTables.h"
#include "records/JsonWriter.h"
#include "server/Database.h"
#include "server/Errors.h"
#include "server/Packet.h"
#include "server/Rows.h"
#include "server/Rpc.h"

namespace ctb::server {
namespace {

const QString kE = QStringLiteral(":e");
const QString kL = QStringLiteral(":l");

// Arguments: batch code, "T" for every batch of the company, company.
void getVdLote(CallContext& ctx, const Args& a, JsonWriter& w) {
    writeBatchList(ctx, a.text(2), a.text(0), a.text(1) == QLatin1String("T"), w);
}

// The batch's code when it has at least one line, no row otherwise. Arguments: batch code,
// company.
void getVdLoteVazio(CallContext& ctx, const Args& a, JsonWriter& w) {
    QSqlQuery& q =
        ctx.db.prepare(QStringLiteral("SELECT CDLOTE FROM LANCLOTE WHERE CDEMPRESA = :e AND CDLOTE = :l LIMIT 1"));
    q.bindValue(kE, a.text(1));
    q.bindValue(kL, a.text(0));
    ctx.db.exec(q);
    w.raw(textColumnPacket(q, {"CDLOTE", "text", 20}));
}

// Arguments: class code, batch code, first and last account, "T" for the whole batch, company.
//
// In one transaction, queued on the batch's header so that a release or reversal of the batch
// waits for it (or it for them): the class is known, the batch exists, has lines and is not
// held by another session; its lines in the account range (character order, both ends
// included) take the class; when the batch is released its postings in the ledger take it too;
// the audit line. Amounts, accounts and the status are not touched.
void setIDFCont(CallContext& ctx, const Args& a, JsonWriter& w) {
    Connection& c = ctx.db;
    const Dialect& d = c.dialect();
    const QString cls = a.text(0), batch = a.text(1), from = a.text(2), to = a.text(3), company = a.text(5);
    const bool whole = a.text(4) == QLatin1String("T");
    if (fcontKey(cls).isEmpty()) throw Refusal(QStringLiteral("Classificação FCONT desconhecida: %1.").arg(cls));
    if (!whole && (from.isEmpty() || to.isEmpty()))
        throw Refusal(QStringLiteral("Conta contábil inicial e final devem ser informadas."));

    Transaction tx(c, Transaction::Kind::Queued);
    // A released batch is classified too (with its postings): only the lock is checked.
    const auto status = lockBatch(c, company, batch);
    if (!status) throw Refusal(kBatchMissing);
    const bool released = *status == QLatin1String("L");
    requireNotHeldByOther(c, &ctx.session, company, batch);

    const QString range =
        whole ? QString()
              : QStringLiteral(" AND %1 BETWEEN :c1 AND :c2").arg(d.binaryText(QStringLiteral("CDCONTCTBL")));
    auto classify = [&](const char* table) {
        QSqlQuery& q =
            c.prepare(QStringLiteral("UPDATE %1 SET IDFCONTLANCLOTE = :f WHERE CDEMPRESA = :e AND CDLOTE = :l")
                          .arg(QString::fromLatin1(table)) +
                      range);
        q.bindValue(QStringLiteral(":f"), cls);
        q.bindValue(kE, company);
        q.bindValue(kL, batch);
        if (!whole) {
            q.bindValue(QStringLiteral(":c1"), from);
            q.bindValue(QStringLiteral(":c2"), to);
        }
        c.exec(q);
        return q.numRowsAffected();
    };
    const int lines = classify("LANCLOTE");
    if (lines == 0) {
        QSqlQuery& any =
            c.prepare(QStringLiteral("SELECT 1 FROM LANCLOTE WHERE CDEMPRESA = :e AND CDLOTE = :l LIMIT 1"));
        any.bindValue(kE, company);
        any.bindValue(kL, batch);
        c.exec(any);
        const bool hasLines = any.next();
        any.finish();
        if (!hasLines) throw Refusal(QStringLiteral("Lote não possui lançamentos a serem alterados."));
    }
    const int postings = released ? classify("CTB_RAZAO") : 0;
    auditBatch(c, ctx.session.user, ctx.method, {company, batch}, QStringLiteral("LANCLOTE"), QStringLiteral("fcont"),
               company + QLatin1Char('/') + batch,
               QStringLiteral("classe=%1;contas=%2;partidas=%3;razao=%4")
                   .arg(cls, whole ? QStringLiteral("T") : from + QLatin1Char('-') + to)
                   .arg(lines)
                   .arg(postings));
    tx.commit();
    w.null();
}

}  // namespace

void addFContMethods(MethodTable& t) {
    using A = Arg;
    t["GetVdLote"] = {{A::Text, A::Text, A::Text}, getVdLote};
    t["GetVdLoteVazio"] = {{A::Text, A::Text}, getVdLoteVazio};
    t["SetIDFCont"] = {{A::Text, A::Text, A::Text, A::Text, A::Text, A::Text}, setIDFCont};
}

}  // namespace ctb::server
