/*
 * Decides whether an entry line may post to an account and throws Refusal with a message naming
 * the entry and line when it may not. Chart looks up the account's kind and remembers it; refusal
 * turns that into a verdict.
 */
#include "server/Accounts.h"

#include <QSqlQuery>

#include "server/Database.h"
#include "server/Errors.h"

namespace ctb::server::accounts {

std::optional<QString> refusal(const QString& entry, const QString& line, const QString& code, const Entry& held) {
    const QString where = QStringLiteral("Lançamento %1, partida %2: ").arg(entry, line);
    if (code.trimmed().isEmpty()) return where + QStringLiteral("a conta contábil deve ser informada.");
    // The blank test must come first: a blank code is never looked up, so it has no kind either.
    if (!held.kind) return where + QStringLiteral("conta contábil %1 não cadastrada no plano de contas.").arg(code);
    if (*held.kind != QLatin1String("A"))
        return where + QStringLiteral("conta contábil %1 é sintética e não recebe lançamentos.").arg(code);
    return std::nullopt;
}

void Chart::requirePostable(const QString& entry, const QString& line, const QString& code) {
    auto it = seen_.find(code);
    if (it == seen_.end()) {
        Entry held;
        if (!code.trimmed().isEmpty()) {
            QSqlQuery& q = c_.prepare(QStringLiteral("SELECT IDTIPOCONT FROM CONTCTBL WHERE CDCONTCTBL = :c"));
            q.bindValue(QStringLiteral(":c"), code);
            c_.exec(q);
            if (q.next()) held.kind = q.value(0).toString();
            q.finish();
        }
        // Codes not found are remembered too, so repeats cost no query.
        it = seen_.emplace(code, held).first;
    }
    if (auto why = refusal(entry, line, code, it->second)) throw Refusal(*why);
}

}  // namespace ctb::server::accounts
