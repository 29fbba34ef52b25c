/*
 * Turns delimited text into table rows, all within a transaction that the caller or a wrapper here
 * commits. CsvReader splits a device's bytes into records; the first one names the columns, and
 * Loader converts, checks and queues the rest, writing them in blocks. Errors carry the line of
 * the record, and queued rows are flushed before a later error is reported, so that the earliest
 * fault is the one named. Data sets build on the same path, loading their tables in a listed order
 * and then posting the batches marked as released.
 */
#include "server/Import.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QStringDecoder>

#include "server/BlockWrite.h"
#include "server/BulkInsert.h"
#include "server/Database.h"
#include "server/Errors.h"
#include "server/Release.h"
#include "server/Rows.h"
#include "server/Sessions.h"

namespace ctb::server {

// A size of zero or less becomes 1: a read of zero bytes would come back empty, which fill() takes
// for the end of the input.
CsvReader::CsvReader(QIODevice& in, qsizetype blockSize, char separator, Encoding encoding)
    : in_(in), blockSize_(blockSize > 0 ? blockSize : 1), separator_(separator), encoding_(encoding) {}

// Outside 0x80 to 0x9F a byte equals its Unicode code point, so 0xE7 becomes U+00E7 directly.
// Within that range the table is indexed by the byte less 0x80: 0x85 reads entry 5. One byte gives
// exactly one UTF-16 unit, which is why the output can be sized beforehand and filled through a
// raw pointer.
QString fromCp1252(const QByteArray& bytes) {
    static const char16_t high[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                      0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* o = out.data();
    for (const char ch : bytes) {
        const auto b = uchar(ch);
        *o++ = b >= 0x80 && b < 0xA0 ? QChar(high[b - 0x80]) : QChar(b);
    }
    return out;
}

// Works on a whole field, never on a block, so a multi-byte character split between two reads is
// already joined here. `line` serves only the error message.
QString CsvReader::decode(int line) const {
    if (encoding_ == Encoding::Cp1252) return fromCp1252(field_);
    // Pure ASCII reads the same in Latin-1 and UTF-8, so the usual field skips the stricter
    // decoder.
    bool ascii = true;
    for (const char ch : field_) ascii = ascii && uchar(ch) < 0x80;
    if (ascii) return QString::fromLatin1(field_);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(field_);
    if (utf8.hasError()) throw ImportError(line, QStringLiteral("texto que não é UTF-8."));
    return text;
}

// Replaces the used-up block and leaves at_ on its first unread byte; false means that the input
// has ended. The loop matters when a block holds nothing but the byte-order mark: at_ is then 3
// and so is the size, and another block must be read before there is a byte to give.
bool CsvReader::fill() {
    for (;;) {
        block_ = in_.read(blockSize_);
        at_ = 0;
        if (block_.isEmpty()) return false;
        // Done once per stream, as the same three bytes further on are data. With a block size of
        // 1, the first read gives one byte and the inner loop asks for the other two.
        if (!started_) {
            // The mark may come split over the first blocks when they are tiny.
            while (block_.size() < 3 && !in_.atEnd()) block_ += in_.read(3 - block_.size());
            started_ = true;
            if (block_.startsWith("\xEF\xBB\xBF")) at_ = 3;
        }
        if (at_ < block_.size()) return true;
    }
}

// A state machine over single bytes. Its state and field_ outlive a block, so a record may span
// any number of reads. Splitting before decoding works because no byte of a multi-byte UTF-8
// character is below 0x80, and so none can pass for an ASCII separator, quote or line break.
bool CsvReader::next(CsvRecord& out) {
    // Where the reader stands inside a record: before a field's first byte, in an unquoted
    // field, in a quoted one, just after a quote inside a quoted one (closing it or doubled),
    // or after a closing quote.
    enum class At { FieldStart, Unquoted, Quoted, QuoteInQuoted, AfterQuote };
    At state = At::FieldStart;
    out.fields.clear();
    out.line = line_;
    field_.clear();
    const auto endField = [&] {
        out.fields << decode(line_);
        field_.clear();
        state = At::FieldStart;
    };
    // True when the record is complete; a blank line starts over.
    const auto endRecord = [&] {
        endField();
        // A record of one empty field counts as a blank line, and a line holding just "" does too.
        // The callers have already counted the line break, so line_ is where the next record
        // starts.
        if (out.fields.size() == 1 && out.fields[0].isEmpty()) {
            out.fields.clear();
            out.line = line_;
            return false;
        }
        return true;
    };
    const auto afterQuoteText = [&] { throw ImportError(line_, QStringLiteral("texto após as aspas de fechamento.")); };
    for (;;) {
        if (at_ >= block_.size() && !fill()) break;
        const char* p = block_.constData();
        const qsizetype n = block_.size();
        while (at_ < n) {
            const char ch = p[at_++];
            switch (state) {
            case At::FieldStart:
            case At::Unquoted:
                if (ch == separator_) {
                    endField();
                } else if (ch == '\r') {
                } else if (ch == '\n') {
                    ++line_;
                    if (endRecord()) return true;
                } else if (ch == '"' && state == At::FieldStart) {
                    // A quote opens a quoted field only as its first byte; further on in an
                    // unquoted field it is ordinary text, so a"b is kept as written.
                    state = At::Quoted;
                } else {
                    field_ += ch;
                    state = At::Unquoted;
                }
                break;
            case At::Quoted:
                if (ch == '"') {
                    state = At::QuoteInQuoted;
                } else {
                    // A line break inside quotes belongs to the field but still counts as a line,
                    // which keeps the numbers of later records true to the file.
                    if (ch == '\n') ++line_;
                    field_ += ch;
                }
                break;
            case At::QuoteInQuoted:
            case At::AfterQuote:
                if (ch == '"' && state == At::QuoteInQuoted) {
                    // The second quote of a pair: "a""b" yields a"b, and the field goes on as
                    // quoted.
                    field_ += '"';
                    state = At::Quoted;
                } else if (ch == separator_) {
                    endField();
                } else if (ch == '\r') {
                    // After the closing quote and a carriage return, another quote no longer
                    // counts as a doubled one and is refused as text after the field.
                    state = At::AfterQuote;
                } else if (ch == '\n') {
                    ++line_;
                    if (endRecord()) return true;
                } else {
                    afterQuoteText();
                }
                break;
            }
        }
    }
    // Reported at the record's first line: an unclosed quote swallows the rest of the input, so
    // line_ would point to its end.
    if (state == At::Quoted) throw ImportError(out.line, QStringLiteral("aspas não fechadas."));
    // Nothing was read since the last record. An input ending in "a," without a line break does
    // not stop here, since one field is already stored; endRecord adds the empty second one.
    if (state == At::FieldStart && field_.isEmpty() && out.fields.isEmpty()) return false;
    return endRecord();
}

namespace {

QString rowError(const DatabaseError& e) {
    if (e.errorClass() == DbErrorClass::ForeignKeyViolation)
        return QStringLiteral("registro relacionado não cadastrado.");
    if (e.errorClass() == DbErrorClass::UniqueViolation) return QStringLiteral("chave já cadastrada.");
    return e.detail();
}

// Rows checked one by one and written a block at a time under a savepoint. When the engine
// refuses a block (a key already there, an apportionment row without its line), the block is
// rolled back and its halves written again, down to the first row at fault, which is then
// written as a change packet writes a row and named.
class Loader {
public:
    Loader(Connection& c, const Table& t, std::vector<const Column*> columns)
        : c_(c),
          t_(t),
          columns_(std::move(columns)),
          rules_(c, nullptr, WriteRules::Parents::ByConstraints),
          bulk_(c, t, columns_) {
        // Every cell is in the row before one is pointed at: an insertion moves the cells.
        for (const Column* col : columns_) row_[col->name];
        for (const Column* col : columns_) slots_.push_back(&row_[col->name]);
        block_.reserve(kBlockRows);
    }

    void add(const CsvRecord& rec) {
        // One field per column is what lets the loop below overwrite each slot of the reused row_,
        // leaving no value from the row before. With three columns, "a,b" is refused and "a,b,"
        // passes with an empty third field.
        if (rec.fields.size() != qsizetype(columns_.size())) {
            // Rows still queued come earlier in the file. If one of them is at fault, flush()
            // throws for it and this row's error is not raised.
            flush();
            throw ImportError(
                rec.line, QStringLiteral("%1 campos, o cabeçalho tem %2.").arg(rec.fields.size()).arg(columns_.size()));
        }
        Pending p{rec.line, {}};
        p.cells.reserve(columns_.size());
        try {
            for (size_t i = 0; i < columns_.size(); ++i) {
                Cell cell = textToCell(*columns_[i], rec.fields[qsizetype(i)]);
                if (cell.kind == Cell::Kind::Text && cell.text.isEmpty()) cell = Cell::null();
                *slots_[i] = cell;
                p.cells.push_back(std::move(cell));
            }
            rules_.check(t_, nullptr, &row_);
        } catch (const Refusal& e) {
            flush();
            throw ImportError(rec.line, e.message());
        }
        block_.push_back(std::move(p));
        if (block_.size() >= kBlockRows) flush();
    }

    // Writes what is pending; throws ImportError for its first row at fault.
    void flush() {
        writeInHalves(
            c_, bulk_, 0, block_.size(), [&](size_t i) -> const std::vector<Cell>& { return block_[i].cells; },
            [&](size_t i) { writeChecked(block_[i]); });
        written_ += int(block_.size());
        block_.clear();
    }

    int written() const { return written_; }

private:
    struct Pending {
        int line;
        std::vector<Cell> cells;
    };

    // Checks with rules built without the ByConstraints option, then looks the key up before
    // inserting, so that a duplicate is refused with its key in the message.
    void writeChecked(const Pending& p) {
        Row row;
        for (size_t i = 0; i < columns_.size(); ++i) row[columns_[i]->name] = p.cells[i];
        try {
            WriteRules(c_, nullptr).check(t_, nullptr, &row);
            if (rows::fetch(c_, t_, rows::keyOf(t_, row)))
                throw Refusal(QStringLiteral("chave já cadastrada: %1.").arg(rows::keyText(t_, row)));
            rows::insert(c_, t_, row);
        } catch (const Refusal& e) {
            throw ImportError(p.line, e.message());
        } catch (const DatabaseError& e) {
            // An error that ofTheDatabase() claims passes through unchanged instead of being
            // blamed on this line.
            if (ofTheDatabase(e)) throw;
            throw ImportError(p.line, rowError(e));
        }
    }

    Connection& c_;
    const Table& t_;
    // Must stay declared before bulk_, which is built from this member after the constructor's
    // argument has been moved into it.
    std::vector<const Column*> columns_;
    WriteRules rules_;
    BulkInsert bulk_;
    Row row_;  // the row being checked, its cells reached through slots_
    std::vector<Cell*> slots_;
    std::vector<Pending> block_;
    int written_ = 0;
};

// Gives the columns in the header's order, which add() relies on to match fields by position.
// Columns are compared by address, so the pointers lead into the table's own list. Key columns are
// required; others may be left out.
std::vector<const Column*> headerColumns(const Table& t, const CsvRecord& header) {
    std::vector<const Column*> columns;
    for (const QString& name : header.fields) {
        const Column* col = t.column(name.trimmed());
        if (!col)
            throw ImportError(header.line, QStringLiteral("coluna desconhecida na tabela %1: %2.").arg(t.name, name));
        for (const Column* seen : columns)
            if (seen == col) throw ImportError(header.line, QStringLiteral("coluna repetida: %1.").arg(name));
        columns.push_back(col);
    }
    for (const auto& col : t.columns) {
        if (!col.key) continue;
        bool present = false;
        for (const Column* c2 : columns) present = present || c2 == &col;
        if (!present) throw ImportError(header.line, QStringLiteral("falta a coluna-chave %1.").arg(col.name));
    }
    return columns;
}

}  // namespace

int importCsvRows(Connection& c, const QString& tableName, QIODevice& in) {
    const Table* t = findTable(tableName);
    if (!t) throw ImportError(0, QStringLiteral("tabela desconhecida: %1.").arg(tableName));
    CsvReader reader(in);
    CsvRecord rec;
    if (!reader.next(rec)) throw ImportError(1, QStringLiteral("arquivo sem cabeçalho."));
    Loader loader(c, *t, headerColumns(*t, rec));
    for (;;) {
        bool more;
        try {
            more = reader.next(rec);
        } catch (const ImportError&) {
            loader.flush();  // a row before it may be the first at fault
            throw;
        }
        if (!more) break;
        loader.add(rec);
    }
    loader.flush();
    // Comes after the last flush because written() counts only flushed rows.
    audit(c, QStringLiteral("import"), "import", t->name, QStringLiteral("import"), {},
          QStringLiteral("%1 linha(s)").arg(loader.written()));
    return loader.written();
}

int importCsvRows(Connection& c, const QString& table, const QByteArray& utf8) {
    QBuffer in;
    in.setData(utf8);
    in.open(QIODevice::ReadOnly);
    return importCsvRows(c, table, in);
}

int importCsv(Connection& c, const QString& table, QIODevice& in) {
    Transaction tx(c);
    const int n = importCsvRows(c, table, in);
    tx.commit();
    return n;
}

int importCsv(Connection& c, const QString& table, const QByteArray& utf8) {
    Transaction tx(c);
    const int n = importCsvRows(c, table, utf8);
    tx.commit();
    return n;
}

void loadDataSet(Connection& c, const QString& dir) {
    // Gives a list file's trimmed lines without blank ones and those starting with "#". A missing
    // optional file reads as an empty list.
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
            importCsvRows(c, table, f);
        } catch (const ImportError& e) {
            throw std::runtime_error(f.fileName().toStdString() + ": " + e.what());
        }
    }
    // Released batches come in checked and go through the release's posting, which leaves
    // them in the ledger and in "L" as a release by a user does.
    for (const QString& key : lines(QStringLiteral("RELEASED"), false)) {
        const QStringList parts = key.split(QLatin1Char('/'));
        // Exactly one slash is accepted: "1/2" names company 1 and batch 2, while "1/2/3" is
        // refused.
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
    // One row in any of these tables is enough to refuse, and the check precedes any loading.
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
