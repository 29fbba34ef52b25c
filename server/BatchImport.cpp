/*
 * Imports a CSV file of accounting entries into one batch, or only checks it when not asked to
 * write. Importer::run() locks the batch, loads the chart and the histories, tells separator and
 * encoding from the first block, then reads the header and passes each record to line(). Faults in
 * the file are collected in result_ with their line, while a batch that cannot take entries is
 * refused by an exception. Rows go to the database as they are read, but the one transaction is
 * committed only when the whole file has shown no problem.
 */
#include "server/BatchImport.h"

#include <QCryptographicHash>
#include <QDate>
#include <QSqlQuery>
#include <QStringDecoder>
#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>

#include "server/Accounts.h"
#include "server/BulkInsert.h"
#include "server/Database.h"
#include "server/EntryNumbers.h"
#include "server/Errors.h"
#include "server/Import.h"
#include "server/Money.h"
#include "server/Rows.h"
#include "server/Sessions.h"

namespace ctb::server::batch_import {
namespace {

// The file's bytes pass through here once: hashed, counted and offered to the progress.
class Tap final : public QIODevice {
public:
    // The device underneath must already be open for reading, and it and the progress callback are
    // held by reference.
    Tap(QIODevice& in, const Progress& progress) : in_(in), progress_(progress) { open(QIODevice::ReadOnly); }
    // Sequential, so QIODevice keeps peeked bytes in its own buffer and readData() meets each byte
    // of the file once; otherwise the hash would count some twice.
    bool isSequential() const override { return true; }
    QByteArray hex() const { return hash_.result().toHex(); }
    int64_t bytes() const { return bytes_; }
    bool cancelled() const { return cancelled_; }

protected:
    qint64 readData(char* data, qint64 max) override {
        // After a cancellation the readers above simply see the data stop; they learn the reason
        // from cancelled().
        if (cancelled_) return -1;
        const qint64 n = in_.read(data, max);
        if (n <= 0) return n;
        hash_.addData(QByteArrayView(data, n));
        bytes_ += n;
        // Reports after at least another 1 MiB, not for each read. A false answer cancels from the
        // next read on; the bytes just read are still delivered.
        if (progress_ && bytes_ - reported_ >= (1 << 20)) {
            reported_ = bytes_;
            if (!progress_(bytes_)) cancelled_ = true;
        }
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QIODevice& in_;
    const Progress& progress_;
    QCryptographicHash hash_{QCryptographicHash::Sha256};
    int64_t bytes_ = 0, reported_ = 0;
    bool cancelled_ = false;
};

// What the file's columns may be, by field name or by the title the entry page shows.
enum class Field {
    Entry,
    Document,
    Date,
    Account,
    Reduced,
    History,
    HistoryText,
    Value,
    Debit,
    Credit,
    Kind,
    Commercial,
    EntryType
};

std::optional<Field> fieldNamed(const QString& raw) {
    static const std::vector<std::pair<QString, Field>> names = {
        {QStringLiteral("NRLANCLOTE"), Field::Entry},       {QStringLiteral("Lançamento"), Field::Entry},
        {QStringLiteral("NRDOCULOTE"), Field::Document},    {QStringLiteral("Documento"), Field::Document},
        {QStringLiteral("DTLANCLOTE"), Field::Date},        {QStringLiteral("Data do Lançamento"), Field::Date},
        {QStringLiteral("CDCONTCTBL"), Field::Account},     {QStringLiteral("Conta Contábil"), Field::Account},
        {QStringLiteral("CDCONTREDU"), Field::Reduced},     {QStringLiteral("Cód. Reduzido"), Field::Reduced},
        {QStringLiteral("CDHISTPADR"), Field::History},     {QStringLiteral("Hist."), Field::History},
        {QStringLiteral("DSHISTLOTE"), Field::HistoryText}, {QStringLiteral("Nome do Histórico"), Field::HistoryText},
        {QStringLiteral("VRLANCLOTE"), Field::Value},       {QStringLiteral("Valor"), Field::Value},
        {QStringLiteral("Débito"), Field::Debit},           {QStringLiteral("Crédito"), Field::Credit},
        {QStringLiteral("IDLLOTCOME"), Field::Kind},        {QStringLiteral("Id."), Field::Kind},
        {QStringLiteral("CDLLOTCOME"), Field::Commercial},  {QStringLiteral("Cód. Comerc."), Field::Commercial},
        {QStringLiteral("IDTPLANCLOTE"), Field::EntryType}, {QStringLiteral("Tipo Lançamento"), Field::EntryType},
    };
    // Case and outer blanks are ignored but accents are not: "débito" matches, "Debito" does not.
    const QString name = raw.trimmed();
    for (const auto& [n, f] : names)
        if (n.compare(name, Qt::CaseInsensitive) == 0) return f;
    return std::nullopt;
}

// An amount as spreadsheets write it: "1.234,56", "1234.56", "-10", "1,234.56". When both marks
// appear the last is the decimal one; a single mark is decimal, so "1.234" is refused for its
// three decimals instead of being taken for a thousand.
std::optional<money::Parsed> parseAmount(QString text) {
    // No value means a blank cell, which the caller takes as zero; text that is no amount comes
    // back as a Parsed with its fault.
    text = text.trimmed();
    if (text.isEmpty()) return std::nullopt;
    const qsizetype comma = text.lastIndexOf(QLatin1Char(',')), point = text.lastIndexOf(QLatin1Char('.'));
    // With both marks the later one is the decimal: in "1.234,56" the comma is at 5 and the point
    // at 1, so points are grouping.
    QChar decimal = comma > point ? QLatin1Char(',') : QLatin1Char('.');
    QChar grouping = decimal == QLatin1Char(',') ? QLatin1Char('.') : QLatin1Char(',');
    if (comma < 0 || point < 0) {
        const QChar only = comma >= 0 ? QLatin1Char(',') : QLatin1Char('.');
        // A mark that occurs more than once cannot be decimal: "1.234.567" becomes 1234567.
        if (text.count(only) > 1) {
            grouping = only;
            decimal = QChar();
        } else {
            decimal = only;
            grouping = QChar();
        }
    }
    // Grouping goes first. Were the decimal comma of "1.234,56" turned into a point before this,
    // it would be removed with the others.
    if (!grouping.isNull()) text.remove(grouping);
    if (!decimal.isNull()) text.replace(decimal, QLatin1Char('.'));
    for (QChar ch : text)
        if (!(ch.isDigit() || ch == QLatin1Char('.') || ch == QLatin1Char('-') || ch == QLatin1Char('+')))
            return money::Parsed{0, money::Fault::NotANumber};
    return money::parseText(text.toStdString());
}

QString amountText(int64_t cents) {
    // The sign is dropped, as the caller adds CR or DB. For "1234567,89" the comma is at 7, so
    // points go in at 4 and then 1: "1.234.567,89". With "123,45" the first position is 0 and the
    // loop does nothing.
    QString t = QString::fromStdString(money::toText(cents < 0 ? -cents : cents));
    t.replace(QLatin1Char('.'), QLatin1Char(','));
    // Thousands grouped as the window shows amounts.
    for (qsizetype at = t.indexOf(QLatin1Char(',')) - 3; at > 0; at -= 3) t.insert(at, QLatin1Char('.'));
    return t;
}

// "dd/mm/aaaa" or "aaaa-mm-dd" as ISO text, or nothing.
std::optional<QString> parseDate(const QString& raw) {
    const QString text = raw.trimmed();
    QDate d;
    // The length is tested first so that the fixed positions exist. A day the calendar lacks, such
    // as 31/02, leaves the date invalid and gives nothing.
    if (text.size() == 10 && text[2] == QLatin1Char('/') && text[5] == QLatin1Char('/'))
        d = QDate::fromString(text, QStringLiteral("dd/MM/yyyy"));
    else if (text.size() == 10 && text[4] == QLatin1Char('-') && text[7] == QLatin1Char('-'))
        d = QDate::fromString(text, Qt::ISODate);
    if (!d.isValid()) return std::nullopt;
    return d.toString(Qt::ISODate);
}

// Filled by position from the chart query in loadMasters(). Lines go only on `kind` "A";
// `commercialKind` F, C or B calls for a commercial code; `apportionment` starting with G or R
// matters when the company keeps cost centres.
struct Account {
    QString code, reduced, kind, commercialKind, apportionment;
};

// The running state of one entry. Its first line sets the date and document that the others must
// repeat; `sum` is in cents, credits positive and debits negative, and has to end at zero.
struct Entry {
    QString number;
    int firstLine = 0, lines = 0;
    QString date, document;
    int64_t sum = 0;
    bool faulty = false;  // a line of it has a problem of its own, which explains any difference
};

const QString kNotText = QStringLiteral("O arquivo não é um arquivo de texto.");

// Good for one run: counts, entries and problems pile up in the members. The connection and the
// target are held by reference.
class Importer {
public:
    Importer(Connection& c, const Target& t, bool write) : c_(c), t_(t), write_(write) {}

    Result run(QIODevice& in, const Progress& progress);

private:
    void lockBatch();
    void loadMasters();
    void readHeader(const CsvRecord& header);
    void line(const CsvRecord& rec);
    bool commercialExists(const QString& kind, const QString& code);
    void problem(int line, const QString& reason) {
        // The count goes on after the list is full, so decisions rest on problemCount and not on
        // the size of the list.
        ++result_.problemCount;
        if (result_.problems.size() < kMaxListed) result_.problems.push_back({line, reason});
    }
    void writeRow(std::vector<Cell> cells);

    Connection& c_;
    const Target& t_;
    bool write_;
    Result result_;
    // Compared as text with the ISO dates of parseDate(), which orders correctly as long as both
    // are written yyyy-mm-dd.
    QString periodStart, periodEnd;
    bool commercial_ = false, managerial_ = false;
    // The highest entry number before the import; new entries are numbered on from it.
    qlonglong lastNumber_ = 0;
    // Not changed after loadMasters(), so line() can keep a pointer to an account found here.
    std::unordered_map<QString, Account> byCode_, byReduced_;
    std::unordered_map<QString, QString> histories_;
    std::map<std::pair<QString, QString>, bool> commercialSeen_;
    std::map<Field, int> columns_;  // field -> index in the record
    int fieldCount_ = 0;
    std::unordered_map<QString, Entry> entries_;
    // Created with the first row to be written, so it stays null in a check.
    std::unique_ptr<BulkInsert> bulk_;
    std::vector<const Column*> bulkColumns_;
};

void Importer::lockBatch() {
    // Entry numbers and the keying status are read under the header's row lock, which the
    // number hand-out of the window takes too.
    QSqlQuery& q = c_.prepare(QStringLiteral("SELECT IDLOTE, %1, %2 FROM CAPALOTE WHERE CDEMPRESA = :e AND CDLOTE = :l")
                                  .arg(c_.dialect().dateText(QStringLiteral("DTINICLOTE")),
                                       c_.dialect().dateText(QStringLiteral("DTFINALOTE"))) +
                              c_.dialect().forUpdate());
    q.bindValue(QStringLiteral(":e"), t_.company);
    q.bindValue(QStringLiteral(":l"), t_.batch);
    c_.exec(q);
    if (!q.next()) {
        // prepare() gives a reference to a query that outlives this method, so it is closed before
        // leaving by an exception too.
        q.finish();
        throw Refusal(kBatchMissing);
    }
    const QString status = q.value(0).toString();
    periodStart = q.value(1).toString();
    periodEnd = q.value(2).toString();
    q.finish();
    if (status != QLatin1String("D"))
        throw Refusal(QStringLiteral("Lançamentos só podem ser importados em lote com status Digitação."));
    const auto holder = locks::holder(c_, t_.company, t_.batch);
    // The holder may be the importing session itself. A target without a session matches nobody,
    // so any holder then stops the import.
    if (holder && (!t_.session || holder->session != *t_.session))
        locks::refuseHeld(*holder, QStringLiteral("O lote está bloqueado por outro usuário."));
    lastNumber_ = lastEntryNumber(c_, t_.company, t_.batch);
}

void Importer::loadMasters() {
    QSqlQuery& op = c_.prepare(QStringLiteral("SELECT IDCONTCOME, IDCONTGERE FROM CONTOPECTBL WHERE CDEMPRESA = :e"));
    op.bindValue(QStringLiteral(":e"), t_.company);
    c_.exec(op);
    // A company without a row here keeps both options off.
    if (op.next()) {
        commercial_ = op.value(0).toString() == QLatin1String("S");
        managerial_ = op.value(1).toString() == QLatin1String("S");
    }
    op.finish();
    // The chart and the histories are small beside a file of entries: read once, whole.
    QSqlQuery& ch =
        c_.prepare(QStringLiteral("SELECT CDCONTCTBL, CDCONTREDU, IDTIPOCONT, IDTIPOCOME, IDCONTCCUS FROM CONTCTBL"));
    c_.exec(ch);
    while (ch.next()) {
        Account a{ch.value(0).toString(), ch.value(1).toString(), ch.value(2).toString(), ch.value(3).toString(),
                  ch.value(4).toString()};
        // Before the line below, which moves the account away. Accounts without a reduced code are
        // left out, or a blank would find one of them.
        if (!a.reduced.isEmpty()) byReduced_.emplace(a.reduced, a);
        byCode_.emplace(a.code, std::move(a));
    }
    ch.finish();
    QSqlQuery& h = c_.prepare(QStringLiteral("SELECT CDHISTPADR, DSHISTPADR FROM HISTPADR"));
    c_.exec(h);
    while (h.next()) histories_.emplace(h.value(0).toString(), h.value(1).toString());
    h.finish();
}

bool Importer::commercialExists(const QString& kind, const QString& code) {
    const auto key = std::make_pair(kind, code);
    // Absent codes are remembered as well, so a wrong code repeated through the file costs one
    // query.
    if (auto it = commercialSeen_.find(key); it != commercialSeen_.end()) return it->second;
    // The last branch stands for "B": line() has already cleared kinds other than F, C and B.
    const QString sql = kind == QLatin1String("F")   ? QStringLiteral("SELECT 1 FROM FORNECEDOR WHERE CDFORNECED = :c")
                        : kind == QLatin1String("C") ? QStringLiteral("SELECT 1 FROM CLIENTE WHERE CDCLIENTE = :c")
                                                     : QStringLiteral("SELECT 1 FROM CONTCORR WHERE CDREDUCONT = :c");
    QSqlQuery& q = c_.prepare(sql);
    q.bindValue(QStringLiteral(":c"), code);
    c_.exec(q);
    const bool found = q.next();
    q.finish();
    // Emptying the whole cache loses nothing but time; forgotten codes are queried again.
    if (commercialSeen_.size() >= 100000) commercialSeen_.clear();  // bounded, whatever the file
    commercialSeen_.emplace(key, found);
    return found;
}

void Importer::readHeader(const CsvRecord& header) {
    // Counts unknown and repeated columns too, since each later record is held to this width.
    fieldCount_ = int(header.fields.size());
    for (int i = 0; i < fieldCount_; ++i) {
        const QString& name = header.fields[i];
        const auto f = fieldNamed(name);
        if (!f) {
            problem(header.line, QStringLiteral("Coluna desconhecida: \"%1\".").arg(name.trimmed()));
            continue;
        }
        // Also catches one field given under both its names, such as NRLANCLOTE beside
        // "Lançamento".
        if (columns_.count(*f)) {
            problem(header.line, QStringLiteral("Coluna repetida: \"%1\".").arg(name.trimmed()));
            continue;
        }
        columns_[*f] = i;
    }
    // Either "Valor" alone or both "Débito" and "Crédito": "Valor" with "Débito" is refused, and
    // so is "Débito" by itself.
    const bool signedValue = columns_.count(Field::Value) > 0;
    const bool twoColumns = columns_.count(Field::Debit) || columns_.count(Field::Credit);
    if (signedValue && twoColumns)
        problem(
            header.line,
            QStringLiteral("O valor vem na coluna \"Valor\" ou nas colunas \"Débito\" e \"Crédito\", não em ambas."));
    else if (!signedValue && !(columns_.count(Field::Debit) && columns_.count(Field::Credit)))
        problem(header.line, QStringLiteral("Falta a coluna \"Valor\" (ou as colunas \"Débito\" e \"Crédito\")."));
    if (!columns_.count(Field::Account) && !columns_.count(Field::Reduced))
        problem(header.line, QStringLiteral("Falta a coluna \"Conta Contábil\" ou \"Cód. Reduzido\"."));
    if (!columns_.count(Field::Date)) problem(header.line, QStringLiteral("Falta a coluna \"Data do Lançamento\"."));
    if (!columns_.count(Field::History))
        problem(header.line, QStringLiteral("Falta a coluna \"Hist.\" (histórico padrão)."));
}

void Importer::writeRow(std::vector<Cell> cells) {
    // One problem anywhere in the file stops further rows; those already sent are never committed,
    // and reading goes on just to report the rest.
    if (!write_ || result_.problemCount > 0) return;
    if (!bulk_) {
        const Table& t = *findTable(QStringLiteral("LANCLOTE"));
        // The cells that line() builds are matched to these columns by position, so the two lists
        // must change together.
        for (const char* n :
             {"CDEMPRESA", "CDLOTE", "NRLANCLOTE", "NRSEQLANLOTE", "DTLANCLOTE", "CDHISTPADR", "NRDOCULOTE",
              "DSHISTLOTE", "VRLANCLOTE", "CDCONTCTBL", "IDLLOTCOME", "CDLLOTCOME", "IDTPLANCLOTE"})
            bulkColumns_.push_back(t.column(QString::fromLatin1(n)));
        bulk_ = std::make_unique<BulkInsert>(c_, t, bulkColumns_);
    }
    bulk_->add(cells);
}

void Importer::line(const CsvRecord& rec) {
    // The checks below mostly go on after a fault, so that one pass reports as much as it can
    // about a line.
    const int n = rec.line;
    // Without the full width the column indexes could point past the record or at the wrong field,
    // so nothing more is checked.
    if (rec.fields.size() != fieldCount_) {
        problem(
            n, QStringLiteral("A linha tem %1 campo(s) e o cabeçalho tem %2.").arg(rec.fields.size()).arg(fieldCount_));
        return;
    }
    // A missing column and a blank cell look the same from here on.
    const auto get = [&](Field f) {
        auto it = columns_.find(f);
        return it == columns_.end() ? QString() : rec.fields[it->second].trimmed();
    };
    const Table& t = *findTable(QStringLiteral("LANCLOTE"));
    // Applies the table's own rules for the column. An empty optional from a refusal comes with a
    // recorded problem, which the end of this method relies on.
    const auto text = [&](Field f, const char* column) -> std::optional<QString> {
        const QString v = get(f);
        try {
            return textToCell(*t.column(QString::fromLatin1(column)), v).text;
        } catch (const Refusal& e) {
            problem(n, e.message());
            return std::nullopt;
        }
    };
    // The count covers the whole file, so comparing with this value tells whether this line has
    // added a problem.
    const int before = int(result_.problemCount);
    // The grouping key below joins document and date with a null character, so no field may
    // contain one.
    for (const QString& f : rec.fields)
        if (f.contains(QChar(0))) return problem(n, kNotText);

    // The value: signed, or a debit and a credit column of which one is filled.
    int64_t value = 0;
    // A blank cell counts as 0; no value is returned only when a problem has been recorded.
    const auto amount = [&](Field f, const QString& title) -> std::optional<int64_t> {
        const QString raw = get(f);
        const auto p = parseAmount(raw);
        if (!p) return 0;
        if (p->fault) {
            problem(
                n,
                p->fault == money::Fault::TooManyDecimals
                    ? QStringLiteral("Valor \"%1\" com mais de duas casas decimais na coluna \"%2\".").arg(raw, title)
                : p->fault == money::Fault::TooLarge
                    ? QStringLiteral("Valor \"%1\" grande demais na coluna \"%2\".").arg(raw, title)
                    : QStringLiteral("Valor \"%1\" não é um número na coluna \"%2\".").arg(raw, title));
            return std::nullopt;
        }
        return p->cents;
    };
    if (columns_.count(Field::Value)) {
        if (auto v = amount(Field::Value, QStringLiteral("Valor"))) value = *v;
    } else {
        const auto d = amount(Field::Debit, QStringLiteral("Débito")),
                   c = amount(Field::Credit, QStringLiteral("Crédito"));
        // Credits are positive and debits negative: debit "10,00" with a blank credit gives 0 -
        // 1000 = -1000 cents.
        if (d && c) {
            if (*d < 0 || *c < 0) problem(n, QStringLiteral("Débito e crédito são informados sem sinal."));
            else if (*d != 0 && *c != 0) problem(n, QStringLiteral("A linha tem débito e crédito; informe um só."));
            else value = *c - *d;
        }
    }
    // Skipped when the amount already has a fault, which leaves the value at 0 and would be
    // reported twice.
    if (value == 0 && int(result_.problemCount) == before)
        problem(n, QStringLiteral("Lançamento deve ser diferente de zero."));

    // The date, inside the batch's period.
    std::optional<QString> date = parseDate(get(Field::Date));
    if (!date) {
        problem(n, QStringLiteral("Data de lançamento deve ser válida: \"%1\" (dd/mm/aaaa ou aaaa-mm-dd).")
                       .arg(get(Field::Date)));
    } else if (*date < periodStart || *date > periodEnd) {
        problem(n, QStringLiteral("Data de lançamento deve estar dentro do período de capa de lote."));
        // Cleared so that the line is not also compared with its entry's date below.
        date.reset();
    }

    // The account, by its code or its reduced code.
    const QString code = get(Field::Account), reduced = get(Field::Reduced);
    const Account* account = nullptr;
    if (code.isEmpty() && reduced.isEmpty()) {
        problem(n, QStringLiteral("Conta contábil deve ser informada."));
    } else if (!code.isEmpty()) {
        auto it = byCode_.find(code);
        if (it == byCode_.end()) problem(n, QStringLiteral("Conta contábil %1 não cadastrada.").arg(code));
        else if (!reduced.isEmpty() && it->second.reduced != reduced)
            problem(n, QStringLiteral("O código reduzido %1 não é o da conta %2.").arg(reduced, code));
        else account = &it->second;
    } else {
        auto it = byReduced_.find(reduced);
        if (it == byReduced_.end()) problem(n, QStringLiteral("Código reduzido %1 não cadastrado.").arg(reduced));
        else account = &it->second;
    }
    if (account && account->kind != QLatin1String("A")) {
        problem(n, QStringLiteral("Conta contábil %1 é sintética e não recebe lançamentos.").arg(account->code));
        account = nullptr;
    }
    if (account && managerial_ &&
        (account->apportionment.startsWith(QLatin1Char('G')) || account->apportionment.startsWith(QLatin1Char('R')))) {
        problem(n, QStringLiteral("A conta %1 exige rateio por centro de custo, que a importação não traz: lance esta "
                                  "partida pela janela.")
                       .arg(account->code));
    }

    // The history: a standard one, its text when the file has none.
    const QString history = get(Field::History);
    std::optional<QString> historyText = text(Field::HistoryText, "DSHISTLOTE");
    if (history.isEmpty()) {
        problem(n, QStringLiteral("Histórico padrão deve ser informado."));
    } else if (auto h = histories_.find(history); h == histories_.end()) {
        problem(n, QStringLiteral("Histórico padrão %1 não cadastrado.").arg(history));
    } else if (historyText && historyText->isEmpty()) {
        // The standard text is cut to 200 characters, as it does not pass through the check that
        // text from the file gets.
        historyText = h->second.left(200);
    }

    // The commercial code, of the kind the account calls for, when the company keeps them.
    QString kind, commercialCode;
    // When the company does not keep commercial codes, both columns are ignored and empty values
    // are stored.
    if (commercial_ && account) {
        const QString given = get(Field::Kind).toUpper();
        kind = account->commercialKind;
        // Any other letter in the chart means that the account asks for no commercial code.
        if (kind != QLatin1String("F") && kind != QLatin1String("C") && kind != QLatin1String("B")) kind.clear();
        // "Id." may be left blank, since the account decides the kind; when filled it has to
        // agree.
        if (!given.isEmpty() && given != kind) {
            problem(n, kind.isEmpty()
                           ? QStringLiteral("A conta %1 não pede identificação comercial (coluna \"Id.\" = %2).")
                                 .arg(account->code, given)
                           : QStringLiteral("A conta %1 pede identificação comercial %2, não %3.")
                                 .arg(account->code, kind, given));
        } else if (!kind.isEmpty()) {
            if (auto cc = text(Field::Commercial, "CDLLOTCOME")) {
                commercialCode = *cc;
                if (commercialCode.isEmpty()) problem(n, QStringLiteral("Código comercial deve ser informado."));
                else if (!commercialExists(kind, commercialCode))
                    problem(n, kind == QLatin1String("F")
                                   ? QStringLiteral("Fornecedor %1 não cadastrado.").arg(commercialCode)
                               : kind == QLatin1String("C")
                                   ? QStringLiteral("Cliente %1 não cadastrado.").arg(commercialCode)
                                   : QStringLiteral("Banco %1 não cadastrado.").arg(commercialCode));
            }
        }
    }

    QString entryType = get(Field::EntryType);
    {
        static const std::vector<std::pair<QString, QString>> types = {
            {QStringLiteral("M"), QStringLiteral("Manual")},
            {QStringLiteral("I"), QStringLiteral("Integração")},
            {QStringLiteral("T"), QStringLiteral("Transferência")},
            {QStringLiteral("F"), QStringLiteral("Encerramento Fiscal")},
            {QStringLiteral("S"), QStringLiteral("Encerramento Societário")}};
        // A blank type is taken as "I"; otherwise the code or its full label is accepted, case and
        // accents included.
        if (entryType.isEmpty()) entryType = QStringLiteral("I");
        bool known = false;
        for (const auto& [c, label] : types)
            if (entryType == c || entryType == label) {
                entryType = c;
                known = true;
            }
        if (!known) problem(n, QStringLiteral("Tipo de lançamento desconhecido: \"%1\".").arg(entryType));
    }
    const std::optional<QString> document = text(Field::Document, "NRDOCULOTE");

    // The entry it belongs to: by the entry column, or by document and date.
    const QString group = columns_.count(Field::Entry)
                              ? get(Field::Entry)
                              : document.value_or(QString()) + QChar(0) + date.value_or(QString());
    // Without a number there is no entry to add the line to, so it is neither counted nor summed.
    if (columns_.count(Field::Entry) && group.isEmpty()) {
        problem(n, QStringLiteral("O número do lançamento deve ser informado na coluna do lançamento."));
        return;
    }
    // The file's own entry value only groups lines; the number stored is assigned below.
    auto [it, isNew] = entries_.try_emplace(group);
    Entry& e = it->second;
    if (isNew) {
        e.firstLine = n;
        e.date = date.value_or(QString());
        e.document = document.value_or(QString());
        // The new entry is already in the map: with a last number of 41 the first one gives 41 + 1
        // = 42, written "000042".
        const qlonglong number = lastNumber_ + qlonglong(entries_.size());
        if (number > kMaxEntryNumber) {
            problem(n, QStringLiteral("O lote já tem o número máximo de lançamentos."));
            return;
        }
        e.number = QStringLiteral("%1").arg(number, 6, 10, QLatin1Char('0'));
    } else if (date && document && (*date != e.date || *document != e.document)) {
        problem(n,
                QStringLiteral("As partidas de um lançamento têm o mesmo documento e a mesma data (veja a linha %1).")
                    .arg(e.firstLine));
    }
    // Faulty lines are counted too, but no gap reaches the table, because a single problem stops
    // the writing.
    ++e.lines;
    e.sum += value;
    // Set after the check against the first line, so that a mismatch there marks the entry as
    // well.
    if (int(result_.problemCount) != before) e.faulty = true;
    // The sequence number is written with five digits, and 99999 is the last that fits.
    if (e.lines > 99999) {
        problem(n, QStringLiteral("Um lançamento tem no máximo 99999 partidas."));
        return;
    }
    ++result_.lines;
    // Subtracting a negative value makes the debit total grow: -1000 adds 1000 cents.
    if (value < 0) result_.debit -= value;
    else result_.credit += value;
    // Beyond this point date, document, history text and account all hold a value, because the
    // lack of any of them would have recorded a problem.
    if (int(result_.problemCount) != before) return;
    writeRow({Cell::ofText(t_.company), Cell::ofText(t_.batch), Cell::ofText(e.number),
              Cell::ofText(QStringLiteral("%1").arg(e.lines, 5, 10, QLatin1Char('0'))), Cell::ofText(*date),
              Cell::ofText(history), Cell::ofText(*document), Cell::ofText(*historyText), Cell::ofInteger(value),
              Cell::ofText(account->code), Cell::ofText(kind), Cell::ofText(commercialCode), Cell::ofText(entryType)});
}

Result Importer::run(QIODevice& in, const Progress& progress) {
    Tap tap(in, progress);
    // Nothing is kept unless the commit at the end is reached; the early returns and exceptions
    // all leave before it.
    Transaction tx(c_);
    lockBatch();
    loadMasters();

    // The first block tells the separator and the encoding, and whether this is text at all.
    const QByteArray head = tap.peek(65536);
    // Closes the result on every path that returns one: reads what is left, notes a cancellation,
    // orders the problems and stores the hash.
    const auto finish = [&] {
        while (tap.read(65536).size() > 0) {
        }  // the hash covers the whole file
        if (tap.cancelled()) problem(0, QStringLiteral("Importação cancelada."));
        std::stable_sort(result_.problems.begin(), result_.problems.end(),
                         [](const Problem& a, const Problem& b) { return a.line < b.line; });
        result_.sha256 = QString::fromLatin1(tap.hex());
        return result_;
    };
    if (head.isEmpty()) {
        problem(0, QStringLiteral("O arquivo está vazio."));
        return finish();
    }
    if (head.contains('\0')) {
        problem(0, kNotText);
        return finish();
    }
    QStringDecoder probe(QStringDecoder::Utf8);
    // A character may be cut at the end of a full block.
    const QString probed = probe(head.size() < 65536 ? head : head.left(head.size() - 4));
    // An accented letter in Cp1252 is a single high byte, as 0xE7 in "ça", which breaks the rules
    // of UTF-8. Plain ASCII reads the same in both.
    const auto encoding = probe.hasError() ? CsvReader::Encoding::Cp1252 : CsvReader::Encoding::Utf8;
    // Only the titles are counted, as decimal commas in the amounts could outnumber the real
    // separator. A tie goes to the comma.
    const QByteArray firstLine = head.left(head.indexOf('\n'));
    const char separator = firstLine.count(';') > firstLine.count(',') ? ';' : ',';

    CsvReader reader(tap, 65536, separator, encoding);
    CsvRecord rec;
    try {
        if (!reader.next(rec)) {
            problem(0, QStringLiteral("O arquivo está vazio."));
            return finish();
        }
        readHeader(rec);
        if (result_.problemCount > 0) return finish();  // no line reads without its columns
        while (reader.next(rec)) line(rec);
    } catch (const ImportError& e) {
        // A record the reader cannot make out ends the reading; the problems found before it are
        // still reported.
        problem(e.line(), e.reason()[0].toUpper() + e.reason().mid(1));
    }
    // A cancelled file looks like a short one, and entries cut in the middle would be reported as
    // not balancing.
    if (tap.cancelled()) return finish();
    if (result_.lines == 0 && result_.problemCount == 0)
        problem(0, QStringLiteral("O arquivo só tem o cabeçalho, nenhum lançamento."));
    result_.entries = int(entries_.size());
    for (const auto& [key, e] : entries_) {
        // A faulty line may have contributed 0 instead of its real amount, so the difference would
        // mislead.
        if (e.sum == 0 || e.faulty) continue;
        problem(e.firstLine,
                QStringLiteral("O lançamento da linha %1 não fecha: a diferença entre débitos e créditos é %2 %3.")
                    .arg(e.firstLine)
                    .arg(amountText(e.sum), e.sum > 0 ? QStringLiteral("CR") : QStringLiteral("DB")));
    }
    // Called before the test below, because reading the remainder may still bring a cancellation,
    // which has to stop the import.
    finish();
    if (!write_ || result_.problemCount > 0) return result_;
    // Sends the rows still waiting before the audit record is written; both belong to the same
    // transaction.
    if (bulk_) bulk_->finish();
    auditBatch(c_, t_.user, "import-batch", {t_.company, t_.batch}, QStringLiteral("LANCLOTE"),
               QStringLiteral("import"), t_.company + QLatin1Char('/') + t_.batch,
               QStringLiteral("arquivo=%1;sha256=%2;lancamentos=%3;partidas=%4")
                   .arg(t_.fileName, result_.sha256)
                   .arg(result_.entries)
                   .arg(result_.lines));
    tx.commit();
    // Set after the commit, so a commit that throws never yields a result marked as imported.
    result_.imported = true;
    return result_;
}

}  // namespace

Result run(Connection& c, const Target& target, QIODevice& in, bool write, const Progress& progress) {
    // A fresh Importer for each file. A check takes the same batch lock and runs the same rules as
    // an import, but returns before the commit.
    return Importer(c, target, write).run(in, progress);
}

}  // namespace ctb::server::batch_import
