#pragma once
#include <QString>
#include <map>
#include <optional>
#include <set>
#include <simdjson.h>
#include <vector>

#include "server/Accounts.h"
#include "server/Row.h"
#include "server/Tables.h"

namespace ctb::server {

class Connection;
struct CallContext;
struct Session;

// Row-level SQL shared by the change packets and the import.
namespace rows {
std::optional<Row> fetch(Connection& c, const Table& t, const Row& key);
void insert(Connection& c, const Table& t, const Row& values);
// Sets the given columns of the row with key `key`; returns the rows changed.
int update(Connection& c, const Table& t, const Row& key, const Row& values);
int remove(Connection& c, const Table& t, const Row& key);
Row keyOf(const Table& t, const Row& r);
QString keyText(const Table& t, const Row& r);  // "01/0001" for logs and messages
QString detailText(const Row& r);               // "CDLOTE=0001;IDLOTE=D" for the audit
}  // namespace rows

// Status of a batch: "D", "C", "L", or nothing when the company has no such batch.
std::optional<QString> batchStatus(Connection& c, const QString& company, const QString& batch);

// Every write of a batch runs in a Queued transaction and takes the batch first: its header
// row stays locked until the transaction ends. Writes of one batch then wait for one another
// instead of failing, each sees what the one before it committed, and a release (which takes
// the same row) waits for them. Returns the status, as batchStatus.
std::optional<QString> lockBatch(Connection& c, const QString& company, const QString& batch);
// The check of every write of a batch, inside the write's transaction: the batch is taken,
// exists, is not released, and no live session other than `session` holds its lock (with
// `session` null, as for the import, every live lock is another's).
void requireWritableBatch(Connection& c, const Session* session, const QString& company, const QString& batch);
// The lock part of it alone.
void requireNotHeldByOther(Connection& c, const Session* session, const QString& company, const QString& batch);
// The refusal of a batch found held by another session, with who holds it as its data.
[[noreturn]] void refuseHeldByOther(Connection& c, const QString& company, const QString& batch);

// Every write leaves one line in the audit log, in the same transaction. A write of a batch
// names the batch, so that its history is read by company and batch code.
struct BatchRef {
    QString company, batch;
};
BatchRef batchOf(const Row& r);  // the batch a header, line or apportionment row belongs to
void auditBatch(Connection& c, const QString& user, const char* method, const BatchRef& batch, const QString& table,
                const QString& operation, const QString& key, const QString& detail);
void audit(Connection& c, const QString& user, const char* method, const QString& table, const QString& operation,
           const QString& key, const QString& detail);

// A change packet of `table`, checked field by field against the table's columns.
struct RowChange {
    enum class Op { Insert, Update, Delete } op;
    Row oldValues, newValues;
};
std::vector<RowChange> parseChanges(simdjson::dom::element packet, const Table& table);

// What a row must pass before it is written, whoever writes it: the change packets and the
// import. A batch's status is read once per batch for the life of the object (one packet, one
// import): the rows these writers write never change a header's status.
class WriteRules {
public:
    enum class Parents { Checked, ByConstraints };
    // `session`: the writer's own batch locks are no obstacle to it; null for the import.
    // ByConstraints leaves a line's existence under its apportionment row to the foreign key,
    // for a writer that finds the failing row itself when the engine refuses.
    WriteRules(Connection& c, const Session* session, Parents parents = Parents::Checked);
    // Throws Refusal unless `stored` (null for an insert) may become `incoming` (null for a
    // deletion) in table t.
    void check(const Table& t, const Row* stored, const Row* incoming);
    // The same, judging the parents as `parents` says.
    void check(const Table& t, const Row* stored, const Row* incoming, Parents parents);
    // The line an apportionment row stands under is there; nothing for other tables.
    void requireParentOf(const Table& t, const Row& r);
    // Takes the batch that `row` (a key or a whole row) belongs to, before anything of the row
    // is read: a line's batch must be writable; a header is only taken (check() judges it).
    void takeBatchOf(const Table& t, const Row& row);

private:
    void requireOpenBatchOf(const Row& r);

    Connection& c_;
    const Session* session_;
    Parents parents_;
    std::set<std::pair<QString, QString>> writable_;  // batches taken and checked
    accounts::Chart chart_;
};

// Applies the changes in the caller's transaction; throws Refusal on the first row that may
// not be written (stale, duplicate, released batch, held lock, line on no postable account, a
// commercial code or a cost centre the master data lacks). New rows go in blocks.
void applyChanges(CallContext& ctx, const Table& table, const std::vector<RowChange>& changes);

// Values a JSON packet field may carry for column c; throws Refusal naming the field.
Cell jsonToCell(const Column& c, simdjson::dom::element value);

extern const QString kReleased;      // a released batch may not change
extern const QString kStale;         // the stored row is no longer the one the client loaded
extern const QString kBatchMissing;  // no such batch

}  // namespace ctb::server
