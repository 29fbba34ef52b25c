#pragma once
// The data packets the methods answer, each declared once. A field is a column of the table
// catalogue (server/Tables.h), which gives its kind and width, so that the select list, the
// packet's field list and the writing of each cell all follow from the one declaration.
#include <QString>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "server/Packet.h"
#include "server/Tables.h"

class QSqlQuery;

namespace ctb::server {

class Dialect;

class ResultShape {
public:
    // The table each alias of the query stands for.
    struct Source {
        const char* alias;
        const char* table;
    };
    // columns: "ALIAS.COLUMN" in select-list order, or "COLUMN" when there is one source.
    ResultShape(std::initializer_list<Source> sources, std::initializer_list<const char*> columns);
    ResultShape(const ResultShape&) = delete;
    ResultShape& operator=(const ResultShape&) = delete;

    std::span<const FieldSpec> fields() const { return specs_; }
    int size() const { return int(fields_.size()); }
    ColumnKind kind(int i) const { return fields_[size_t(i)].kind; }

    // The select list with the dialect's conversions: dates as "YYYY-MM-DD" text, amounts as
    // integer cents, which is what writeRow() reads.
    QString selectList(const Dialect& d) const;
    // The columns as the engine stores them, for the raw readers that convert cells themselves.
    QString storedSelectList() const;
    // The current row of a query that selects selectList().
    void writeRow(PacketWriter& p, const QSqlQuery& q) const;

private:
    struct Field {
        QString column;  // as the query names it ("L.DTLANCLOTE")
        std::string name;
        ColumnKind kind;
        int width;
    };
    std::vector<Field> fields_;
    std::vector<FieldSpec> specs_;
};

namespace shapes {
const ResultShape& headers();        // the header list, and a header save's answer
const ResultShape& reportHeaders();  // the batch report's headers
const ResultShape& batchCodes();     // a batch code and its description
const ResultShape& period();         // the company's accounting period
const ResultShape& entryLines();     // the lines of one entry
const ResultShape& apportionment();  // the cost-centre rows of one entry
const ResultShape& overview();       // every line of a batch
}  // namespace shapes

}  // namespace ctb::server
