// Saved option sets of the filter dialogs, kept per screen and per the session's user: the
// operator is always the session's, never an argument.
#include <QStringList>

#include "records/JsonWriter.h"
#include "server/Database.h"
#include "server/Errors.h"
#include "server/Packet.h"
#include "server/Rows.h"
#include "server/Rpc.h"

namespace ctb::server {
namespace {

// These widths both limit what a save accepts and declare the field widths of the packet that
// getOpcoes sends, so a change here moves both sides together.
constexpr int kTelaWidth = 10, kNomeWidth = 40, kComponenteWidth = 60, kValorWidth = 200;

// Returns the text unchanged or throws; nothing is cut to fit. The size counts UTF-16 units, so a
// character outside the basic plane, such as an emoji, counts as two.
QString checkedText(const QString& text, int width, const char* what) {
    if (text.size() > width)
        throw BadParams(QStringLiteral("%1 com mais de %2 caracteres.").arg(QString::fromUtf8(what)).arg(width));
    return text;
}

// Trimming comes before the width check and the lookup, so " 12 " and "12" are the same screen and
// outer spaces do not use up the width.
QString tela(const Args& a) {
    const QString t = checkedText(a.text(0).trimmed(), kTelaWidth, "Código de tela");
    if (t.isEmpty()) throw BadParams(QStringLiteral("Código de tela deve ser informado."));
    return t;
}

// Reads argument 1, so it suits just the methods that declare a name. A blank name is a Refusal,
// while one over the width is BadParams like the other argument errors.
QString nome(const Args& a) {
    const QString n = checkedText(a.text(1).trimmed(), kNomeWidth, "Nome da opção");
    if (n.isEmpty()) throw Refusal(QStringLiteral("Nome da opção deve ser informado."));
    return n;
}

// A JSON null becomes a null text and passes; whether empty is acceptable is left to the caller.
// Other non-string values throw.
QString elementText(simdjson::dom::element e, const char* what, int width) {
    if (e.is_null()) return {};
    std::string_view s;
    if (e.get_string().get(s)) throw BadParams(QStringLiteral("%1 deve ser um texto.").arg(QString::fromUtf8(what)));
    // SQLite would keep the text up to the NUL, PostgreSQL refuses it.
    if (s.find('\0') != std::string_view::npos)
        throw BadParams(QStringLiteral("%1 com caractere nulo.").arg(QString::fromUtf8(what)));
    return checkedText(QString::fromUtf8(s.data(), qsizetype(s.size())), width, what);
}

void getOpcoes(CallContext& ctx, const Args& a, JsonWriter& w) {
    QSqlQuery& q = ctx.db.prepare(
        QStringLiteral("SELECT CDTELA, CDOPERADOR, DSOPCSALVA, STVARIAVEL, NMCOMPONENTE, DSVALOR FROM CTB_OPCSALVA "
                       "WHERE CDTELA = :t AND CDOPERADOR = :o ORDER BY DSOPCSALVA, NMCOMPONENTE"));
    q.bindValue(QStringLiteral(":t"), tela(a));
    q.bindValue(QStringLiteral(":o"), ctx.session.user);
    ctx.db.exec(q);
    std::string out;
    PacketWriter p(out, {{"CDTELA", "text", kTelaWidth},
                         {"CDOPERADOR", "text", 40},
                         {"DSOPCSALVA", "text", kNomeWidth},
                         {"STVARIAVEL", "text", 1},
                         {"NMCOMPONENTE", "text", kComponenteWidth},
                         {"DSVALOR", "text", kValorWidth}});
    while (q.next()) {
        p.beginRow();
        // Cells are copied by position, so the SELECT list and the packet's field list must keep
        // the same order and count.
        for (int i = 0; i < 6; ++i) p.textOrNull(q.value(i));
        p.endRow();
    }
    q.finish();
    p.finish();
    w.raw(out);
}

// Opens no transaction, so the caller must hold one. Deleting no rows is not an error: setOpcoes
// relies on that when a name is saved for the first time.
void deleteSet(CallContext& ctx, const QString& t, const QString& n) {
    QSqlQuery& d = ctx.db.prepare(
        QStringLiteral("DELETE FROM CTB_OPCSALVA WHERE CDTELA = :t AND CDOPERADOR = :o AND DSOPCSALVA = :n"));
    d.bindValue(QStringLiteral(":t"), t);
    d.bindValue(QStringLiteral(":o"), ctx.session.user);
    d.bindValue(QStringLiteral(":n"), n);
    ctx.db.exec(d);
}

// Argument 2 is a data packet with the fields NMCOMPONENTE, STVARIAVEL and DSVALOR; the set
// replaces any set of the same name.
void setOpcoes(CallContext& ctx, const Args& a, JsonWriter& w) {
    // All validation is done before the transaction opens, so a bad packet leaves the stored set
    // untouched.
    const QString t = tela(a), n = nome(a);
    simdjson::dom::array rows;
    if (a.element(2)["rows"].get_array().get(rows))
        throw BadParams(QStringLiteral("Argumento 3: pacote de dados sem linhas."));
    struct Item {
        QString componente, variavel, valor;
    };
    std::vector<Item> items;
    QStringList seen;
    for (simdjson::dom::element row : rows) {
        simdjson::dom::array cells;
        // The exact count makes the unchecked reads of cells 0 to 2 valid. Cells are taken by
        // position; the packet's own field names are not consulted.
        if (row.get_array().get(cells) || cells.size() != 3)
            throw BadParams(QStringLiteral("Argumento 3: cada linha deve ter três valores."));
        Item it{elementText(cells.at(0).value_unsafe(), "Componente", kComponenteWidth),
                elementText(cells.at(1).value_unsafe(), "Tipo do valor", 1),
                elementText(cells.at(2).value_unsafe(), "Valor", kValorWidth)};
        if (it.componente.isEmpty()) throw BadParams(QStringLiteral("Componente deve ser informado."));
        // Names differing just in case count as repeats: "edValor" after "EDVALOR" is refused.
        if (seen.contains(it.componente, Qt::CaseInsensitive))
            throw BadParams(QStringLiteral("Componente %1 repetido.").arg(it.componente));
        seen << it.componente;
        if (it.variavel.isEmpty()) it.variavel = QStringLiteral("N");
        items.push_back(std::move(it));
    }

    // The delete, the inserts and the audit line share one commit. A packet with an empty rows
    // array passes the checks, so it removes the old set, stores nothing and is audited as "0
    // componente(s)".
    Transaction tx(ctx.db);
    deleteSet(ctx, t, n);
    QSqlQuery& ins = ctx.db.prepare(
        QStringLiteral("INSERT INTO CTB_OPCSALVA (CDTELA, CDOPERADOR, DSOPCSALVA, NMCOMPONENTE, STVARIAVEL, DSVALOR) "
                       "VALUES (:t, :o, :n, :c, :v, :d)"));
    for (const Item& it : items) {
        ins.bindValue(QStringLiteral(":t"), t);
        ins.bindValue(QStringLiteral(":o"), ctx.session.user);
        ins.bindValue(QStringLiteral(":n"), n);
        ins.bindValue(QStringLiteral(":c"), it.componente);
        ins.bindValue(QStringLiteral(":v"), it.variavel);
        ins.bindValue(QStringLiteral(":d"), it.valor);
        ctx.db.exec(ins);
    }
    audit(ctx.db, ctx.session.user, ctx.method, QStringLiteral("CTB_OPCSALVA"), QStringLiteral("replace"),
          t + QLatin1Char('/') + n, QStringLiteral("%1 componente(s)").arg(items.size()));
    tx.commit();
    w.null();
}

// Succeeds even when no set has that name, and the audit line is written in that case too.
void delOpcoes(CallContext& ctx, const Args& a, JsonWriter& w) {
    const QString t = tela(a), n = nome(a);
    Transaction tx(ctx.db);
    deleteSet(ctx, t, n);
    audit(ctx.db, ctx.session.user, ctx.method, QStringLiteral("CTB_OPCSALVA"), QStringLiteral("delete"),
          t + QLatin1Char('/') + n, {});
    tx.commit();
    w.null();
}

}  // namespace

// The handlers read arguments by index, so each list here must match the indexes its handler and
// the tela and nome helpers use.
void addOptionMethods(MethodTable& t) {
    using A = Arg;
    t["GetOpcoes"] = {{A::Text}, getOpcoes};
    t["SetOpcoes"] = {{A::Text, A::Text, A::Packet}, setOpcoes};
    t["DelOpcoes"] = {{A::Text, A::Text}, delOpcoes};
}

}  // namespace ctb::server
