/*
 * Holds the fixed catalogue of tables and columns that may be written, and turns field values from
 * text into cells, into query variants and back. The catalogue is built once, on first use, and
 * the lookups hand out pointers into it. A value given as text goes through textToCell, which
 * checks it against its column and throws Refusal when it does not fit. withDefault replaces a
 * null where the column has a default, bindValue makes the variant for a query, and readCell takes
 * one back from a result. Amounts are integer cents on this whole path.
 */
#include "server/Tables.h"

#include <QDate>

#include "server/Errors.h"
#include "server/Money.h"

namespace ctb::server {
namespace {

Column t(const char* name, int width, bool key = false, const char* def = "") {
    return {QString::fromLatin1(name), ColumnKind::Text, width, key, QString::fromLatin1(def)};
}
Column d(const char* name) { return {QString::fromLatin1(name), ColumnKind::Date, 10, false, {}}; }
// An amount left null becomes "0" through withDefault, which parses it into an integer cell.
// Columns made by i() have no default and keep their null.
Column m(const char* name) { return {QString::fromLatin1(name), ColumnKind::Money, 0, false, QStringLiteral("0")}; }
Column i(const char* name) { return {QString::fromLatin1(name), ColumnKind::Integer, 0, false, {}}; }
Column notLoaded(Column c) {
    c.loaded = false;
    return c;
}

// Key columns must stand first, in key order. The third member lists derived names: they are not
// among the table's columns, so column() returns null for them and only isDerived() knows them.
std::vector<Table> buildTables() {
    std::vector<Table> v;
    v.push_back({"EMPRESA", {t("CDEMPRESA", 2, true), t("NMEMPRESA", 40)}, {}});
    v.push_back({"CONTCTBL",
                 {t("CDCONTCTBL", 20, true), t("NMCONTCTBL", 40), t("CDNVCONTCTBL", 1), t("CDCONTREDU", 20),
                  t("IDCONTCCUS", 1), t("CDRATEIO", 3), t("IDTIPOCOME", 1), t("IDTIPOCONT", 1, false, "A")},
                 {}});
    v.push_back({"HISTPADR", {t("CDHISTPADR", 4, true), t("DSHISTPADR", 60)}, {}});
    v.push_back({"FILIAL", {t("CDFILIAL", 4, true), t("NMFILIAL", 30), t("CDEMPRESA", 2)}, {}});
    v.push_back({"CENTCUST", {t("CDCENTCUST", 4, true), t("NMCENTCUST", 40)}, {}});
    v.push_back({"CENTCUSTFIL", {t("CDCENTCUST", 4, true), t("CDFILIAL", 4, true)}, {}});
    v.push_back({"CLIENTE",
                 {t("CDCLIENTE", 21, true), t("IDTPIJURCLIE", 1), t("NRINSJURCLIE", 20), t("NMRAZSOCCLIE", 50)},
                 {}});
    v.push_back({"FORNECEDOR",
                 {t("CDFORNECED", 21, true), t("IDTPIJURFORN", 1), t("NRINSJURFORN", 20), t("NMRAZSOCFORN", 40)},
                 {}});
    v.push_back({"BANCO", {t("CDBANCO", 3, true), t("NMBANCO", 30)}, {}});
    v.push_back({"CONTCORR",
                 {t("CDBANCO", 3, true), t("CDAGENCIA", 5, true), t("CDCONTCORR", 10, true), t("DSCONTCORR", 20),
                  t("CDREDUCONT", 3)},
                 {}});
    v.push_back({"CONTOPECTBL",
                 {t("CDEMPRESA", 2, true), d("DTINICLANC"), d("DTFINALANC"), t("IDCONTCOME", 1, false, "N"),
                  t("IDCONTGERE", 1, false, "N"), d("DTINICCONT"), d("DTFINACONT")},
                 {}});
    v.push_back({"CAPALOTE",
                 {t("CDEMPRESA", 2, true), t("CDLOTE", 20, true), t("IDLOTE", 1, false, "D"), i("QTERROLOTE"),
                  d("DTINICLOTE"), d("DTFINALOTE"), t("DSOBSELOTE", 100), m("VRTOTCRDIGI"), m("VRTOTDBDIGI"),
                  m("VRTOTAINFO"), t("IDTPMOVLOTE", 2)},
                 {}});
    // The derived names are columns of CONTCTBL, except IDTPMOVLOTE, which is one of CAPALOTE.
    v.push_back({"LANCLOTE",
                 {t("CDEMPRESA", 2, true), t("CDLOTE", 20, true), t("NRLANCLOTE", 6, true), t("NRSEQLANLOTE", 5, true),
                  d("DTLANCLOTE"), t("CDHISTPADR", 4), t("NRDOCULOTE", 20), t("DSHISTLOTE", 200), m("VRLANCLOTE"),
                  t("CDCONTCTBL", 20), t("IDLLOTCOME", 1), t("CDLLOTCOME", 21), t("IDTPLANCLOTE", 2),
                  notLoaded(t("IDFCONTLANCLOTE", 2))},
                 {"NMCONTCTBL", "CDCONTREDU", "IDTIPOCOME", "IDCONTCCUS", "IDTPMOVLOTE"}});
    v.push_back({"RATECCUS",
                 {t("CDEMPRESA", 2, true), t("CDLOTE", 20, true), t("NRLANCLOTE", 6, true), t("NRSEQLANLOTE", 5, true),
                  t("CDFILIAL", 4, true), t("CDCENTCUST", 4, true), m("VRRATECCUS"), d("DTCOMPRATECCUS")},
                 {"NMFILIAL", "NMCENTCUST"}});
    return v;
}

}  // namespace

// The pointers lead into this table's own vector, so they hold only while the table lives and its
// columns are not changed.
std::vector<const Column*> Table::allColumns() const {
    std::vector<const Column*> out;
    for (const Column& c : columns) out.push_back(&c);
    return out;
}

const Column* Table::column(const QString& n) const {
    for (const auto& c : columns)
        if (c.name.compare(n, Qt::CaseInsensitive) == 0) return &c;
    return nullptr;
}

// Compares the name byte by byte without building a QString. Only A to Z are folded, which is
// enough because the catalogue's names are ASCII: "cdlote" finds CDLOTE, and a byte above 127
// matches nothing.
const Column* Table::columnUtf8(std::string_view n) const {
    const auto lower = [](unsigned ch) { return ch >= 'A' && ch <= 'Z' ? ch + 32 : ch; };
    for (const auto& c : columns) {
        // Equal lengths also keep the index into c.name in range below.
        if (c.name.size() != qsizetype(n.size())) continue;
        bool same = true;
        for (size_t i = 0; same && i < n.size(); ++i)
            same = lower(c.name[qsizetype(i)].unicode()) == lower(static_cast<unsigned char>(n[i]));
        if (same) return &c;
    }
    return nullptr;
}

bool Table::isDerived(const QString& n) const {
    for (const auto& c : derived)
        if (c.compare(n, Qt::CaseInsensitive) == 0) return true;
    return false;
}

const std::vector<Table>& writableTables() {
    // Initialised once even when several threads come first together, and constant afterwards, so
    // pointers from findTable() stay valid.
    static const std::vector<Table> tables = buildTables();
    return tables;
}

const Table* findTable(const QString& name) {
    for (const auto& t : writableTables())
        if (t.name.compare(name, Qt::CaseInsensitive) == 0) return &t;
    return nullptr;
}

bool Cell::sameAs(const Cell& o) const {
    const bool emptyA = isNull() || (kind == Kind::Text && text.isEmpty());
    const bool emptyB = o.isNull() || (o.kind == Kind::Text && o.text.isEmpty());
    // With an empty side the answer is settled here: null against "" is the same, null against 0
    // is not.
    if (emptyA || emptyB) return emptyA == emptyB;
    if (kind != o.kind) return false;
    return kind == Kind::Text ? text == o.text : integer == o.integer;
}

// A null is bound with a type, a 64-bit integer or a string, not as an untyped variant.
QVariant Cell::bindValue(ColumnKind k) const {
    if (k == ColumnKind::Money || k == ColumnKind::Integer) {
        if (isNull()) return QVariant(QMetaType::fromType<qlonglong>());
        return QVariant(qlonglong(integer));
    }
    // An empty date becomes null, since an empty string is no date; an empty text column keeps its
    // empty string.
    if (isNull() || (k == ColumnKind::Date && text.isEmpty())) return QVariant(QMetaType::fromType<QString>());
    return QVariant(text);
}

QString Cell::display() const {
    switch (kind) {
    case Kind::Null:
        return QStringLiteral("null");
    case Kind::Text:
        return text;
    case Kind::Integer:
        return QString::number(integer);
    }
    return {};
}

Cell readCell(const QVariant& v, ColumnKind kind) {
    if (v.isNull()) return Cell::null();
    switch (kind) {
    case ColumnKind::Money:
    case ColumnKind::Integer:
        return Cell::ofInteger(v.toLongLong());
    case ColumnKind::Date:
        // Cuts off a time of day, if the driver gives one: "2026-12-18T00:00:00" becomes
        // "2026-12-18".
        return Cell::ofText(v.toString().left(10));
    case ColumnKind::Text:
        return Cell::ofText(v.toString());
    }
    return Cell::null();
}

// Counts code points, not UTF-16 units: a character outside the basic plane takes two units, and
// its low surrogate is skipped, so it counts once against a column's width.
int characterCount(const QString& text) {
    int n = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (!text.at(i).isLowSurrogate()) ++n;
    return n;
}

Cell textToCell(const Column& c, const QString& text) {
    auto refuse = [&](const QString& why) {
        throw Refusal(QStringLiteral("Valor inválido para o campo %1: %2").arg(c.name, why));
    };
    switch (c.kind) {
    case ColumnKind::Text:
        if (characterCount(text) > c.width) refuse(QStringLiteral("mais de %1 caracteres.").arg(c.width));
        // PostgreSQL text cannot hold a null character.
        if (text.contains(QChar(0))) refuse(QStringLiteral("caractere nulo no texto."));
        return Cell::ofText(text);
    case ColumnKind::Date: {
        if (text.isEmpty()) return Cell::null();
        const QDate date = QDate::fromString(text, Qt::ISODate);
        // The length is tested beside the parse so that only the ten-character form is stored, the
        // same form readCell returns.
        if (text.size() != 10 || !date.isValid()) refuse(QStringLiteral("data não é AAAA-MM-DD."));
        return Cell::ofText(text);
    }
    case ColumnKind::Money: {
        if (text.isEmpty()) return Cell::null();
        // Spaces around the amount are dropped first. The cents are used only when no fault is
        // set, because refuse() throws.
        const money::Parsed p = money::parseText(text.trimmed().toStdString());
        if (p.fault) refuse(QString::fromUtf8(money::faultText(*p.fault)) + QLatin1Char('.'));
        return Cell::ofInteger(p.cents);
    }
    case ColumnKind::Integer: {
        if (text.isEmpty()) return Cell::null();
        bool ok = false;
        const qlonglong n = text.trimmed().toLongLong(&ok);
        if (!ok) refuse(QStringLiteral("número inteiro esperado."));
        return Cell::ofInteger(n);
    }
    }
    return Cell::null();
}

// The default passes through textToCell and so gets the column's kind: a null IDLOTE becomes the
// text "D", a null VRLANCLOTE an integer. An empty text is not null here and stays empty.
Cell withDefault(const Column& c, const Cell& v) {
    if (!v.isNull() || c.defaultValue.isEmpty()) return v;
    return textToCell(c, c.defaultValue);
}

}  // namespace ctb::server
