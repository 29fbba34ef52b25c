#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace ctb::server {

class Connection;

// A row that cannot be loaded: nothing of its file was written.
class ImportError : public std::runtime_error {
public:
    ImportError(int line, const QString& reason)
        : std::runtime_error((line > 0 ? QStringLiteral("linha %1: %2").arg(line).arg(reason) : reason).toStdString()),
          line_(line), reason_(reason) {}
    int line() const { return line_; }
    const QString& reason() const { return reason_; }

private:
    int line_;
    QString reason_;
};

// RFC 4180 records: comma-separated, double-quoted fields with "" for a quote, CRLF or LF.
// Each record comes with the line it starts on.
struct CsvRecord {
    int line;
    QStringList fields;
};
std::vector<CsvRecord> parseCsv(const QByteArray& utf8);  // throws ImportError

// Loads a CSV file whose header names columns of `table`; returns the rows written.
// All rows or none: the file is loaded in one transaction.
int importCsv(Connection& c, const QString& table, const QByteArray& utf8);

// The same, inside the caller's transaction.
int importCsvRows(Connection& c, const QString& table, const QByteArray& utf8);

// Loads a data set from `dir` in the caller's transaction: ORDER lists the tables, one TABLE.csv
// each, loaded through the import; RELEASED (optional) lists batches as COMPANY/BATCH, checked
// in the files, that are then released into the ledger, their lines held to the release's rules
// (postable accounts, one date per entry). Throws std::runtime_error naming the file.
void loadDataSet(Connection& c, const QString& dir);

// Loads the demo data set from `dir` into an empty database and creates the user "demo".
// Throws std::runtime_error when the database already holds data.
void loadDemo(Connection& c, const QString& dir);

}  // namespace ctb::server
