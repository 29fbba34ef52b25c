/*
 * Stores an uploaded file as one row that counts its parts and bytes, plus one row for each part,
 * and streams the parts back for an import. begin makes the counting row with both counters at
 * zero, append adds parts strictly in number order, and Reader hands them out as a sequential
 * device. The counting row is looked up by upload id and session together, and append goes through
 * find for that check. begin, append and drop each open a Transaction and commit it before
 * returning, while Reader only reads.
 */
#include "server/ImportUpload.h"

#include <QRandomGenerator>
#include <QSqlQuery>
#include <QVariant>
#include <cstring>

#include "server/Database.h"
#include "server/Errors.h"

namespace ctb::server::import_upload {
namespace {

// Compared with QString::size, which counts UTF-16 units: a character outside the basic plane
// counts as two.
constexpr int kFileNameWidth = 260;

// Four 32-bit words give 16 random bytes, written as 32 hex digits.
QString newId() {
    // Not guessable, although an id alone opens nothing: every look-up names the session too.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
}

}  // namespace

QString begin(Connection& c, const Session& s, const QString& company, const QString& batch, const QString& fileName) {
    if (fileName.size() > kFileNameWidth)
        throw BadParams(QStringLiteral("Nome do arquivo com mais de %1 caracteres.").arg(kFileNameWidth));
    const QString id = newId();
    Transaction tx(c);
    QSqlQuery& q = c.prepare(
        QStringLiteral("INSERT INTO CTB_IMPORTACAO (CDIMPORTACAO, CDSESSAO, CDEMPRESA, CDLOTE, NMARQUIVO, QTPARTES, "
                       "QTBYTES) VALUES (:i, :s, :e, :l, :n, 0, 0)"));
    q.bindValue(QStringLiteral(":i"), id);
    q.bindValue(QStringLiteral(":s"), qlonglong(s.id));
    q.bindValue(QStringLiteral(":e"), company);
    q.bindValue(QStringLiteral(":l"), batch);
    q.bindValue(QStringLiteral(":n"), fileName);
    c.exec(q);
    tx.commit();
    return id;
}

// An unknown id and an id of another session end in the same refusal, so the answer does not tell
// which it was. The query is held by reference and outlives this call, so its result is closed on
// both ways out.
Upload find(Connection& c, const Session& s, const QString& id) {
    QSqlQuery& q =
        c.prepare(QStringLiteral("SELECT CDEMPRESA, CDLOTE, NMARQUIVO, QTPARTES, QTBYTES FROM CTB_IMPORTACAO "
                                 "WHERE CDIMPORTACAO = :i AND CDSESSAO = :s"));
    q.bindValue(QStringLiteral(":i"), id);
    q.bindValue(QStringLiteral(":s"), qlonglong(s.id));
    c.exec(q);
    if (!q.next()) {
        q.finish();
        throw Refusal(QStringLiteral("Importação não encontrada: envie o arquivo novamente."));
    }
    Upload u{id,
             q.value(0).toString(),
             q.value(1).toString(),
             q.value(2).toString(),
             q.value(3).toInt(),
             q.value(4).toLongLong()};
    q.finish();
    return u;
}

int64_t append(Connection& c, const Session& s, const QString& id, int number, const QByteArray& bytes, int64_t limit) {
    Transaction tx(c);
    const Upload u = find(c, s, id);
    // Parts are numbered from 0: with three parts kept, only number 3 is taken, while 2 (sent
    // again) and 4 (one skipped) are refused.
    if (number != u.parts)
        throw BadParams(
            QStringLiteral("Parte %1 do arquivo fora de ordem: esperada a parte %2.").arg(number).arg(u.parts));
    // One session must not fill the server's disk: its uploads together have a limit.
    QSqlQuery& held =
        c.prepare(QStringLiteral("SELECT COALESCE(SUM(QTBYTES), 0) FROM CTB_IMPORTACAO WHERE CDSESSAO = :s"));
    held.bindValue(QStringLiteral(":s"), qlonglong(s.id));
    c.exec(held);
    // The sum covers all uploads of the session, this one included. With a limit of 100 bytes and
    // 90 held, a part of 10 still fits and one of 11 does not.
    const int64_t already = held.next() ? held.value(0).toLongLong() : 0;
    held.finish();
    if (already + bytes.size() > limit)
        throw BadParams(QStringLiteral("Arquivo grande demais para a importação pela janela: o limite é de %1 MB. "
                                       "Use o comando ctb12100-server import-batch.")
                            .arg((limit + (int64_t(1) << 20) - 1) >> 20));
    QSqlQuery& add = c.prepare(
        QStringLiteral("INSERT INTO CTB_IMPORTACAOPARTE (CDIMPORTACAO, NRPARTE, DSCONTEUDO) VALUES (:i, :n, :c)"));
    add.bindValue(QStringLiteral(":i"), id);
    add.bindValue(QStringLiteral(":n"), number);
    add.bindValue(QStringLiteral(":c"), bytes);
    c.exec(add);
    // The counters move in the same transaction as the part's insert, so QTPARTES stays both the
    // number of parts and the number the next one must carry.
    QSqlQuery& count = c.prepare(QStringLiteral(
        "UPDATE CTB_IMPORTACAO SET QTPARTES = QTPARTES + 1, QTBYTES = QTBYTES + :b WHERE CDIMPORTACAO = :i"));
    count.bindValue(QStringLiteral(":b"), qlonglong(bytes.size()));
    count.bindValue(QStringLiteral(":i"), id);
    c.exec(count);
    tx.commit();
    // u was read before the update, so the new part is added here; the result is this upload's
    // total, not the session's.
    return u.bytes + bytes.size();
}

void drop(Connection& c, const Session& s, const QString& id) {
    Transaction tx(c);
    QSqlQuery& q = c.prepare(QStringLiteral("DELETE FROM CTB_IMPORTACAO WHERE CDIMPORTACAO = :i AND CDSESSAO = :s"));
    q.bindValue(QStringLiteral(":i"), id);
    q.bindValue(QStringLiteral(":s"), qlonglong(s.id));
    c.exec(q);
    tx.commit();
}

// The Upload is copied, so its count of parts is fixed here: a part appended later is not read.
// The connection is only referred to and must outlive the reader.
Reader::Reader(Connection& c, const Upload& u) : c_(c), u_(u) { open(QIODevice::ReadOnly); }

// Gives at most what is left of the current part, so a read may return less than max before the
// end: 10 bytes left and max 16 give 10, and the next call loads another part. The loop also steps
// over empty parts, since returning 0 for one would not tell the caller that more follows.
qint64 Reader::readData(char* data, qint64 max) {
    while (at_ >= part_.size()) {
        if (next_ >= u_.parts) return -1;
        QSqlQuery& q = c_.prepare(
            QStringLiteral("SELECT DSCONTEUDO FROM CTB_IMPORTACAOPARTE WHERE CDIMPORTACAO = :i AND NRPARTE = :n"));
        q.bindValue(QStringLiteral(":i"), u_.id);
        q.bindValue(QStringLiteral(":n"), next_);
        c_.exec(q);
        // A missing part is an error and not the end of the data: returning -1 here would pass a
        // cut file off as a whole one.
        if (!q.next()) {
            q.finish();
            throw Refusal(QStringLiteral("Parte %1 do arquivo não encontrada: envie o arquivo novamente.").arg(next_));
        }
        part_ = q.value(0).toByteArray();
        q.finish();
        at_ = 0;
        ++next_;
    }
    const qint64 n = std::min<qint64>(max, part_.size() - at_);
    std::memcpy(data, part_.constData() + at_, size_t(n));
    at_ += n;
    // Frees the part once it is used up. at_ keeps its value, which is not below the size of 0, so
    // the next call goes on to the following part.
    if (at_ >= part_.size()) part_.clear();
    return n;
}

}  // namespace ctb::server::import_upload
