#pragma once
// The chain's links as stored, read here apart from the server's own reader: rows of one entry
// each and blocks of consecutive entries, both as entry -> (entry before it, hash in hex).
#include <QSqlQuery>
#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <utility>

#include "server/Database.h"

namespace ctb::server::test {

using Links = std::map<int64_t, std::pair<int64_t, std::string>>;

inline Links storedLinks(Connection& c, const QString& company = QStringLiteral("01")) {
    Links out;
    const auto put = [&](int64_t entry, int64_t before, std::string hash) {
        if (!out.emplace(entry, std::pair{before, std::move(hash)}).second)
            ADD_FAILURE() << "entry " << entry << " has more than one link";
    };
    QSqlQuery q(c.db());
    q.prepare(QStringLiteral("SELECT NRLANCCONT, NRLANCANT, DSHASH FROM CTB_RAZAOELO WHERE CDEMPRESA = :e"));
    q.bindValue(QStringLiteral(":e"), company);
    EXPECT_TRUE(q.exec());
    while (q.next()) put(q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toString().toStdString());
    q.prepare(
        QStringLiteral("SELECT NRLANCINI, NRLANCFIM, NRLANCANT, DSHASHES FROM CTB_RAZAOELOBLOCO WHERE CDEMPRESA = :e"));
    q.bindValue(QStringLiteral(":e"), company);
    EXPECT_TRUE(q.exec());
    while (q.next()) {
        const int64_t first = q.value(0).toLongLong(), last = q.value(1).toLongLong();
        const std::string hashes = q.value(3).toString().toStdString();
        EXPECT_EQ(hashes.size(), size_t(last - first + 1) * 64) << "block from " << first;
        for (int64_t e = first; e <= last && size_t(e - first + 1) * 64 <= hashes.size(); ++e)
            put(e, e == first ? q.value(2).toLongLong() : e - 1, hashes.substr(size_t(e - first) * 64, 64));
    }
    return out;
}

}  // namespace ctb::server::test
