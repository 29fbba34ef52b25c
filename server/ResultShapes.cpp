/*
 * Builds, from one short declaration of tables and column names, what a packet needs: the SQL
 * select list, the field list and the conversion of every cell. The constructor resolves the names
 * against the table catalogue, and the rest follows from the kinds it finds there. selectList()
 * and writeRow() belong together: the first converts in SQL what the second reads by position, so
 * a query must select that list unchanged and in order. storedSelectList() keeps the same order
 * without the conversions. The functions in shapes hold one shared, unchanging instance for each
 * packet.
 */
#include "server/ResultShapes.h"

#include <QSqlQuery>
#include <stdexcept>

#include "server/Dialect.h"

namespace ctb::server {

ResultShape::ResultShape(std::initializer_list<Source> sources, std::initializer_list<const char*> columns) {
    for (const char* c : columns) {
        const QString text = QString::fromLatin1(c);
        // "L.DTLANCLOTE" splits into the alias "L" and the name "DTLANCLOTE". Without a dot the
        // index is -1, so mid(0) takes the whole text as the name.
        const qsizetype dot = text.indexOf(u'.');
        const QString alias = dot < 0 ? QString() : text.left(dot), name = text.mid(dot + 1);
        const Table* table = nullptr;
        // A bare name resolves only when there is exactly one source. With several, the table
        // stays null and the declaration is rejected below instead of being matched to an
        // arbitrary table.
        for (const Source& s : sources)
            if (dot < 0 ? sources.size() == 1 : alias == QLatin1String(s.alias))
                table = findTable(QString::fromLatin1(s.table));
        const Column* column = table ? table->column(name) : nullptr;
        // A declaration that names no catalogue column is a programming error, found by the first call.
        if (!column) throw std::logic_error("result shape: no catalogue column " + text.toStdString());
        // The text with its alias goes into the SQL, the bare name into the packet; two columns of
        // the same name under different aliases would therefore share a field name.
        fields_.push_back({text, name.toStdString(), column->kind, column->width});
    }
    // The specs are made from c_str() pointers into the names in fields_, so this pass starts only
    // when fields_ is complete: growing that vector moves its strings and can invalidate such
    // pointers.
    specs_.reserve(fields_.size());
    for (const Field& f : fields_) {
        const char* type = f.kind == ColumnKind::Date ? "date" : f.kind == ColumnKind::Text ? "text" : "number";
        // Amounts and counts are both "number" to the reader of the packet; a width is passed on
        // for texts only, and is 0 otherwise.
        specs_.push_back({f.name.c_str(), type, f.kind == ColumnKind::Text ? f.width : 0});
    }
}

QString ResultShape::selectList(const Dialect& d) const {
    QString out;
    for (const Field& f : fields_) {
        if (!out.isEmpty()) out += QStringLiteral(", ");
        out += f.kind == ColumnKind::Date    ? d.dateText(f.column)
               : f.kind == ColumnKind::Money ? d.cents(f.column)
                                             : f.column;
    }
    return out;
}

QString ResultShape::storedSelectList() const {
    QString out;
    for (const Field& f : fields_) {
        if (!out.isEmpty()) out += QStringLiteral(", ");
        out += f.column;
    }
    return out;
}

// The query must stand on a row, since value(i) is taken by position and no column name is
// compared.
void ResultShape::writeRow(PacketWriter& p, const QSqlQuery& q) const {
    p.beginRow();
    for (int i = 0; i < size(); ++i) {
        switch (fields_[size_t(i)].kind) {
        case ColumnKind::Text:
            p.textOrNull(q.value(i));
            break;
        case ColumnKind::Date:
            p.date(q.value(i));
            break;
        case ColumnKind::Money:
            p.cents(q.value(i));
            break;
        case ColumnKind::Integer:
            p.integer(q.value(i));
            break;
        }
    }
    p.endRow();
}

namespace shapes {

// The static is built on the first call, which C++ makes thread-safe, and the reference stays
// valid until the program ends.
const ResultShape& headers() {
    static const ResultShape s(
        {{"", "CAPALOTE"}}, {"CDLOTE", "IDLOTE", "QTERROLOTE", "DTINICLOTE", "DTFINALOTE", "DSOBSELOTE", "VRTOTCRDIGI",
                             "VRTOTDBDIGI", "CDEMPRESA", "VRTOTAINFO", "IDTPMOVLOTE"});
    return s;
}

const ResultShape& reportHeaders() {
    static const ResultShape s({{"", "CAPALOTE"}}, {"CDLOTE", "IDLOTE", "DTINICLOTE", "DTFINALOTE", "DSOBSELOTE",
                                                    "QTERROLOTE", "VRTOTCRDIGI", "VRTOTDBDIGI"});
    return s;
}

const ResultShape& batchCodes() {
    static const ResultShape s({{"", "CAPALOTE"}}, {"CDLOTE", "DSOBSELOTE"});
    return s;
}

const ResultShape& period() {
    static const ResultShape s({{"", "CONTOPECTBL"}}, {"DTINICCONT", "DTFINACONT"});
    return s;
}

const ResultShape& entryLines() {
    // The aliases are part of the select list's text, so the query must call LANCLOTE "L" and
    // CONTCTBL "C".
    static const ResultShape s(
        {{"L", "LANCLOTE"}, {"C", "CONTCTBL"}},
        {"L.CDLOTE", "L.CDEMPRESA", "L.NRLANCLOTE", "L.NRSEQLANLOTE", "L.DTLANCLOTE", "L.CDHISTPADR", "L.NRDOCULOTE",
         "L.DSHISTLOTE", "L.VRLANCLOTE", "L.CDCONTCTBL", "L.IDLLOTCOME", "C.NMCONTCTBL", "C.CDCONTREDU", "L.CDLLOTCOME",
         "C.IDTIPOCOME", "C.IDCONTCCUS", "L.IDTPLANCLOTE"});
    return s;
}

const ResultShape& apportionment() {
    static const ResultShape s({{"R", "RATECCUS"}, {"F", "FILIAL"}, {"C", "CENTCUST"}},
                               {"R.CDEMPRESA", "R.CDLOTE", "R.NRLANCLOTE", "R.NRSEQLANLOTE", "R.CDFILIAL",
                                "R.CDCENTCUST", "R.VRRATECCUS", "F.NMFILIAL", "C.NMCENTCUST", "R.DTCOMPRATECCUS"});
    return s;
}

const ResultShape& overview() {
    static const ResultShape s({{"L", "LANCLOTE"}, {"H", "CAPALOTE"}, {"C", "CONTCTBL"}},
                               {"L.NRLANCLOTE", "L.CDCONTCTBL", "L.DTLANCLOTE", "L.VRLANCLOTE", "L.DSHISTLOTE",
                                "L.CDEMPRESA", "L.CDHISTPADR", "L.CDLOTE", "L.NRDOCULOTE", "L.NRSEQLANLOTE",
                                "L.IDLLOTCOME", "C.NMCONTCTBL", "L.CDLLOTCOME", "H.IDTPMOVLOTE", "L.IDTPLANCLOTE"});
    return s;
}

}  // namespace shapes
}  // namespace ctb::server
