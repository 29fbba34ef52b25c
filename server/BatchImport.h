#pragma once
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

namespace ctb::server {

class Connection;

// A batch's entries from a spreadsheet's CSV file: every line checked as the window checks a
// keyed line, lines grouped into entries (by an entry column, or else by document and date),
// every entry balanced to the cent, numbers handed out by the server. Nothing is written while
// any problem remains; written, the whole file goes in one transaction.
namespace batch_import {

struct Problem {
    int line = 0;  // of the file; 0 for the file as a whole
    QString reason;
};

struct Result {
    int entries = 0, lines = 0;
    int64_t debit = 0, credit = 0;  // cents, both not negative
    std::vector<Problem> problems;  // by line; at most kMaxListed of them
    int64_t problemCount = 0;       // all of them
    QString sha256;                 // of the file's bytes, in hex
    bool imported = false;
};

inline constexpr size_t kMaxListed = 10000;

struct Target {
    QString company, batch;
    QString user;                      // who imports, for the audit
    QString fileName;                  // as the user named it, for the audit
    const int64_t* session = nullptr;  // the caller's session: its own lock on the batch is no obstacle
};

// Called now and then with the bytes read so far; returns false to stop (the result then has
// the problem "Importação cancelada." and nothing is written).
using Progress = std::function<bool(int64_t bytesRead)>;

// Reads `in` once. `write` false only checks. Throws Refusal when the batch cannot take an
// import at all (missing, not in keying, held by another session); problems of the file are
// in the result.
Result run(Connection& c, const Target& target, QIODevice& in, bool write, const Progress& progress = {});

}  // namespace batch_import
}  // namespace ctb::server
