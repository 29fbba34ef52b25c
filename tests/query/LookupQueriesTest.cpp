// The module's look-up statements against the record shapes they fill.
#include <gtest/gtest.h>

#include <QSet>

#include "CTB12100/LookupQueries.h"
#include "records/Records.h"

using namespace ctb;

namespace {

QSet<QString> names(const FieldDefs& defs) {
    QSet<QString> s;
    for (const FieldDef& f : defs) s.insert(f.name);
    return s;
}

// The columns between SELECT and FROM, without table prefixes.
QSet<QString> selectedColumns(const QString& sql) {
    const QString list = sql.section(QStringLiteral("SELECT"), 1).section(QStringLiteral("FROM"), 0, 0);
    QSet<QString> s;
    for (QString c : list.split(u',', Qt::SkipEmptyParts)) {
        c = c.trimmed();
        s.insert(c.mid(c.lastIndexOf(u'.') + 1));
    }
    return s;
}

TEST(Records, ShapesTheWindowsRelyOn) {
    const FieldDefs capa = capaLoteFields();
    ASSERT_EQ(capa.size(), 11u);
    EXPECT_EQ(capa.front().name, "CDLOTE");
    EXPECT_EQ(capa.back().name, "IDTPMOVLOTE");
    EXPECT_EQ(lancLoteFields().size(), 17u);
    EXPECT_EQ(lancLoteVisualFields().size(), 15u);

    const FieldDefs rate = rateCCustoFields();
    const FieldDefs mirror = rateCCustoEspelhoFields();
    ASSERT_EQ(rate.size(), 10u);
    ASSERT_EQ(mirror.size(), rate.size());
    for (size_t i = 0; i < rate.size(); ++i) {
        EXPECT_EQ(mirror[i].name, rate[i].name);
        EXPECT_EQ(mirror[i].size, rate[i].size);
        EXPECT_EQ(mirror[i].editMask, rate[i].editMask);
    }
    EXPECT_EQ(rate[4].editMask, "9999;0; ");
    EXPECT_EQ(rate[9].editMask, "!99/99/0000;1; ");

    // A picked batch code must not be cut to the four characters of the report's list.
    const FieldDefs lote = loteFields();
    EXPECT_EQ(lote[0].size, 20);
    EXPECT_EQ(lote[0].displayWidth, 25);

    for (const FieldDef& f : recordFields(u"cdsLancLote"))
        if (f.name == "NRDOCULOTE") {
            EXPECT_EQ(f.displayWidth, 23);
        }
    EXPECT_TRUE(recordFields(u"cdsNada").empty());
    EXPECT_EQ(recordFields(u"CDSCONFTODOSLANC").size(), 3u);
}

}  // namespace

TEST(LookupSql, EveryStatementFillsExactlyItsRecordShape) {
    ASSERT_EQ(lookupQueries().size(), 9u);
    for (const LookupSql& q : lookupQueries()) {
        SCOPED_TRACE(q.name.toStdString());
        ASSERT_NE(q.fields, nullptr);
        EXPECT_EQ(selectedColumns(q.sql()), names(q.fields()));
        if (!q.mssqlLines.isEmpty()) {
            EXPECT_EQ(selectedColumns(q.mssql()), names(q.fields()));
        }
        EXPECT_EQ(recordFields(q.name).size(), q.fields().size());
        EXPECT_FALSE(q.sql().contains(u';'));
    }
}

TEST(LookupSql, EachCodeParameterHasItsAllSwitch) {
    for (const LookupSql& q : lookupQueries()) {
        SCOPED_TRACE(q.name.toStdString());
        const QStringList params = q.parameters();
        for (const QString& p : params) {
            ASSERT_TRUE(p.startsWith("P_"));
            if (p.startsWith("P_T") && params.contains("P_" + p.mid(3))) continue;
            if (q.name == "qryCentCust" && p == "P_CDFILIAL") continue;  // the branch restriction has no switch
            EXPECT_TRUE(params.contains("P_T" + p.mid(2))) << p.toStdString();
        }
    }
    EXPECT_TRUE(lookupSql(u"qryContOpe")->parameters().isEmpty());
    EXPECT_EQ(lookupSql(u"QRYEMPRESA")->parameters(), (QStringList{"P_CDEMPRESA", "P_TCDEMPRESA"}));
    EXPECT_EQ(lookupSql(u"qryNada"), nullptr);
}

TEST(LookupSql, AccountVariantDiffersOnlyInItsFirstCondition) {
    const LookupSql* q = lookupSql(u"qryContCtbl");
    ASSERT_NE(q, nullptr);
    QString expected = q->sql().simplified();
    expected.replace("(CDCONTCTBL = :P_CDCONTCTBL OR :P_TCDCONTCTBL = 'T')",
                     "(:P_TCDCONTCTBL = 'T' OR (CHARINDEX(CDCONTCTBL, :P_CDCONTCTBL) <> 0))");
    EXPECT_NE(expected, q->sql().simplified());
    EXPECT_EQ(q->mssql().simplified(), expected);
    EXPECT_TRUE(q->sql().contains("AND (IDTIPOCONT = 'A')"));
    for (const LookupSql& other : lookupQueries())
        if (other.name != "qryContCtbl") {
            EXPECT_TRUE(other.mssqlLines.isEmpty()) << other.name.toStdString();
        }
}
