#pragma once
#include <QByteArray>
#include <QIODevice>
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
          line_(line),
          reason_(reason) {}
    int line() const { return line_; }
    const QString& reason() const { return reason_; }

private:
    int line_;
    QString reason_;
};

// RFC 4180 records: comma-separated, double-quoted fields with "" for a quote, CRLF or LF.
// Each record comes with the line it starts on; blank lines are skipped.
struct CsvRecord {
    int line = 0;
    QStringList fields;
};

// Reads records from a UTF-8 stream (a leading byte-order mark is skipped) a block at a time,
// so that a file of any size takes the memory of one block and one record. Spreadsheets also
// write ";" between fields and Windows-1252 text: both are options.
class CsvReader {
public:
    enum class Encoding { Utf8, Cp1252 };
    explicit CsvReader(QIODevice& in, qsizetype blockSize = 65536, char separator = ',',
                       Encoding encoding = Encoding::Utf8);
    // The next record into `out`; false at the end. Throws ImportError, also for a field that
    // is not UTF-8 when the stream should be.
    bool next(CsvRecord& out);

private:
    bool fill();
    QString decode(int line) const;

    QIODevice& in_;
    qsizetype blockSize_;
    char separator_;
    Encoding encoding_;
    QByteArray block_;
    qsizetype at_ = 0;
    bool started_ = false;
    int line_ = 1;
    QByteArray field_;
};

// The Unicode text of Windows-1252 bytes; its five unassigned bytes stand for themselves.
QString fromCp1252(const QByteArray& bytes);

// Loads a CSV file whose header names columns of `table`; returns the rows written. An empty
// field is a null: the column's default, if it has one. Rows go through the rules of every
// write (WriteRules) and are written in blocks with the engine's bulk load; the first row that
// cannot be loaded stops it with its line. All rows or none: the file is loaded in one
// transaction.
int importCsv(Connection& c, const QString& table, QIODevice& in);
int importCsv(Connection& c, const QString& table, const QByteArray& utf8);

// The same, inside the caller's transaction.
int importCsvRows(Connection& c, const QString& table, QIODevice& in);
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
