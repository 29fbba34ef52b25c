#include "server/Import.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>

#include "server/Database.h"
#include "server/Errors.h"
#include "server/Release.h"
#include "server/Rows.h"
#include "server/Sessions.h"

namespace ctb::server {

std::vector<CsvRecord> parseCsv(const QByteArray& bytes) {
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    std::vector<CsvRecord> out;
    CsvRecord rec{1, {}};
    QString field;
    bool quoted = false, fieldStarted = false, afterQuote = false;
    int line = 1;
    auto endField = [&] {
        rec.fields << field;
        field.clear();
        fieldStarted = afterQuote = false;
    };
    auto endRecord = [&] {
        endField();
        if (!(rec.fields.size() == 1 && rec.fields[0].isEmpty())) out.push_back(rec);
        rec = CsvRecord{line, {}};
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (quoted) {
            if (ch == QLatin1Char('"')) {
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    field += QLatin1Char('"');
                    ++i;
                } else {
                    quoted = false;
                    afterQuote = true;
                }
            } else {
                if (ch == QLatin1Char('\n')) ++line;
                field += ch;
            }
            continue;
        }
        if (ch == QLatin1Char(',')) {
            endField();
        } else if (ch == QLatin1Char('\r')) {
            continue;
        } else if (ch == QLatin1Char('\n')) {
            ++line;
            endRecord();
        } else if (ch == QLatin1Char('"') && !fieldStarted) {
            quoted = true;
            fieldStarted = true;
        } else {
            if (afterQuote) throw ImportError(line, QStringLiteral("texto após as aspas de fechamento."));
            field += ch;
            fieldStarted = true;
        }
    }
    if (quoted) throw ImportError(rec.line, QStringLiteral("aspas não fechadas."));
    if (fieldStarted || !rec.fields.isEmpty()) endRecord();
    return out;
}

int importCsvRows(Connection& c, const QString& tableName, const QByteArray& utf8) {
    const Table* t = findTable(tableName);
    if (!t) throw ImportError(0, QStringLiteral("tabela desconhecida: %1.").arg(tableName));
    const auto records = parseCsv(utf8);
    if (records.empty()) throw ImportError(1, QStringLiteral("arquivo sem cabeçalho."));
    std::vector<const Column*> columns;
    for (const QString& name : records.front().fields) {
        const Column* col = t->column(name.trimmed());
        if (!col)
            throw ImportError(records.front().line,
                              QStringLiteral("coluna desconhecida na tabela %1: %2.").arg(t->name, name));
        for (const Column* seen : columns)
            if (seen == col)
                throw ImportError(records.front().line, QStringLiteral("coluna repetida: %1.").arg(name));
        columns.push_back(col);
    }
    for (const auto& col : t->columns) {
        if (!col.key) continue;
        bool present = false;
        for (const Column* c2 : columns) present = present || c2 == &col;
        if (!present)
            throw ImportError(records.front().line, QStringLiteral("falta a coluna-chave %1.").arg(col.name));
    }
    WriteRules rules(c, nullptr);
    int written = 0;
    for (size_t r = 1; r < records.size(); ++r) {
        const CsvRecord& rec = records[r];
        if (rec.fields.size() != qsizetype(columns.size()))
            throw ImportError(rec.line, QStringLiteral("%1 campos, o cabeçalho tem %2.")
                                            .arg(rec.fields.size())
                                            .arg(columns.size()));
        Row row;
        try {
            for (size_t i = 0; i < columns.size(); ++i)
                row[columns[i]->name] = textToCell(*columns[i], rec.fields[qsizetype(i)]);
            rules.check(*t, nullptr, &row);
            if (rows::fetch(c, *t, rows::keyOf(*t, row)))
                throw Refusal(QStringLiteral("chave já cadastrada: %1.").arg(rows::keyText(*t, row)));
            rows::insert(c, *t, row);
        } catch (const Refusal& e) {
            throw ImportError(rec.line, e.message());
        } catch (const DatabaseError& e) {
            if (e.errorClass() == DbErrorClass::ForeignKeyViolation)
                throw ImportError(rec.line, QStringLiteral("registro relacionado não cadastrado."));
            if (e.errorClass() == DbErrorClass::UniqueViolation)
                throw ImportError(rec.line, QStringLiteral("chave já cadastrada."));
            throw ImportError(rec.line, e.detail());
        }
        ++written;
    }
    audit(c, QStringLiteral("import"), "import", t->name, QStringLiteral("import"), {},
          QStringLiteral("%1 linha(s)").arg(written));
    return written;
}

int importCsv(Connection& c, const QString& table, const QByteArray& utf8) {
    Transaction tx(c);
    const int n = importCsvRows(c, table, utf8);
    tx.commit();
    return n;
}

void loadDataSet(Connection& c, const QString& dir) {
    const auto lines = [&](const QString& name, bool required) {
        QFile f(QDir(dir).filePath(name));
        QStringList out;
        if (!f.open(QIODevice::ReadOnly)) {
            if (required) throw std::runtime_error("data set not found: " + f.fileName().toStdString());
            return out;
        }
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QString text = QString::fromUtf8(line).trimmed();
            if (!text.isEmpty() && !text.startsWith(QLatin1Char('#'))) out << text;
        }
        return out;
    };
    for (const QString& table : lines(QStringLiteral("ORDER"), true)) {
        QFile f(QDir(dir).filePath(table + QStringLiteral(".csv")));
        if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("missing data file " + f.fileName().toStdString());
        try {
            importCsvRows(c, table, f.readAll());
        } catch (const ImportError& e) {
            throw std::runtime_error(f.fileName().toStdString() + ": " + e.what());
        }
    }
    // Released batches come in checked and go through the release's posting, which leaves
    // them in the ledger and in "L" as a release by a user does.
    for (const QString& key : lines(QStringLiteral("RELEASED"), false)) {
        const QStringList parts = key.split(QLatin1Char('/'));
        if (parts.size() != 2) throw std::runtime_error("RELEASED: not COMPANY/BATCH: " + key.toStdString());
        try {
            release::requireLedgerLines(c, parts[0], parts[1]);
            release::post(c, parts[0], parts[1], QStringLiteral("demo"), nowSeconds());
        } catch (const Refusal& e) {
            throw std::runtime_error("RELEASED: " + key.toStdString() + ": " + e.message().toStdString());
        }
    }
}

void loadDemo(Connection& c, const QString& dir) {
    Transaction tx(c);
    for (const char* table : {"EMPRESA", "CAPALOTE", "CTB_USUARIO"}) {
        QSqlQuery q(c.db());
        if (!q.exec(QStringLiteral("SELECT 1 FROM %1").arg(QLatin1String(table)))) c.fail(q.lastError(), q.lastQuery());
        if (q.next()) throw std::runtime_error("the database is not empty; the demo data goes only into a new one");
    }
    loadDataSet(c, dir);
    tx.commit();
    // The demo user exists only in a demo database; it has the demo's well-known password.
    users::add(c, QStringLiteral("demo"), QStringLiteral("demo"));
}

}  // namespace ctb::server
