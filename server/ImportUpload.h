#pragma once
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <cstdint>

#include "server/Sessions.h"

namespace ctb::server {

class Connection;

// A file the window sends for an import in parts, kept in the database until it is imported or
// given up. Every upload belongs to the session that began it: another session cannot see it,
// and it goes when that session ends.
namespace import_upload {

struct Upload {
    QString id;
    QString company, batch, fileName;
    int parts = 0;
    int64_t bytes = 0;
};

// A new, empty upload for a batch; returns its id.
QString begin(Connection& c, const Session& s, const QString& company, const QString& batch, const QString& fileName);
// The session's upload of that id; Refusal when there is none.
Upload find(Connection& c, const Session& s, const QString& id);
// Appends the next part; `number` must be the count of parts kept so far (a part sent twice or
// one skipped is refused). Returns the bytes kept in all.
// Refused when the session's uploads would hold more than limit bytes together.
int64_t append(Connection& c, const Session& s, const QString& id, int number, const QByteArray& bytes, int64_t limit);
// Drops the upload with its parts; nothing when there is none.
void drop(Connection& c, const Session& s, const QString& id);

// The kept parts read back in order, one part in memory at a time. Runs its statements on `c`,
// inside whatever transaction the reader has open.
class Reader final : public QIODevice {
public:
    Reader(Connection& c, const Upload& u);
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 max) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    Connection& c_;
    Upload u_;
    int next_ = 0;
    QByteArray part_;
    qsizetype at_ = 0;
};

}  // namespace import_upload
}  // namespace ctb::server
