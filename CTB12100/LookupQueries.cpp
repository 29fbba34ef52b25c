/*
 * Keeps a table of fixed SELECT statements and finds one by its name. A call to makeLookup with a
 * name goes through lookupSql, which scans the table that lookupQueries builds, and hands the
 * entry found, with the connection, to the overload that takes a LookupSql. The table is constant
 * once built, so callers share it without copying.
 */
#include "CTB12100/LookupQueries.h"

#include "records/Records.h"

namespace ctb {

const std::vector<LookupSql>& lookupQueries() {
    // Both statements of qryContCtbl start from this text, so they return the same columns in the
    // same order and can share one field list. A column added here must be matched in
    // contCtblFields.
    static const QString contCtblSelect =
        QStringLiteral("SELECT CDCONTCTBL, NMCONTCTBL, CDNVCONTCTBL, CDCONTREDU, IDCONTCCUS, CDRATEIO, IDTIPOCOME");
    static const QString contCtblOrder = QStringLiteral("ORDER BY CDNVCONTCTBL, CDCONTCTBL, NMCONTCTBL");
    // Built on the first call and kept until the program ends, so references and pointers into it
    // stay valid. An entry holds a name, the lines of its statement, a second statement (empty
    // except for qryContCtbl) and its fields. Filters come with a switch: with P_TCDEMPRESA = 'T'
    // qryEmpresa lists all companies whatever P_CDEMPRESA holds, otherwise the code must be equal.
    // In qryCentCust the switch lifts the cost centre's filter but not the one on P_CDFILIAL.
    static const std::vector<LookupSql> queries = {
        {"qryEmpresa",
         {"SELECT CDEMPRESA, NMEMPRESA", "FROM EMPRESA", "WHERE (CDEMPRESA = :P_CDEMPRESA OR :P_TCDEMPRESA = 'T')",
          "ORDER BY CDEMPRESA"},
         {},
         empresaFields},
        {"qryContCtbl",
         {contCtblSelect, "FROM CONTCTBL", "WHERE (CDCONTCTBL = :P_CDCONTCTBL OR :P_TCDCONTCTBL = 'T')",
          "AND (IDTIPOCONT = 'A')", contCtblOrder},
         // A row matches when its code occurs anywhere inside the parameter.
         {contCtblSelect, "FROM CONTCTBL",
          "WHERE (:P_TCDCONTCTBL = 'T' OR (CHARINDEX(CDCONTCTBL, :P_CDCONTCTBL) <> 0)) AND", "(IDTIPOCONT = 'A')",
          contCtblOrder},
         contCtblFields},
        {"qryHistPadr",
         {"SELECT CDHISTPADR, DSHISTPADR", "FROM HISTPADR",
          "WHERE (CDHISTPADR = :P_CDHISTPADR OR :P_TCDHISTPADR = 'T')", "ORDER BY CDHISTPADR"},
         {},
         histPadrFields},
        {"qryFilial",
         {"SELECT CDFILIAL, NMFILIAL", "FROM FILIAL", "WHERE (CDFILIAL = :P_CDFILIAL OR :P_TCDFILIAL = 'T')",
          "ORDER BY CDFILIAL"},
         {},
         filialFields},
        {"qryCentCust",
         {"SELECT C.CDCENTCUST, C.NMCENTCUST", "FROM CENTCUST C, CENTCUSTFIL CF",
          "WHERE (C.CDCENTCUST = :P_CDCENTCUST OR :P_TCDCENTCUST = 'T')", "  AND (C.CDCENTCUST = CF.CDCENTCUST)",
          "  AND (CF.CDFILIAL  = :P_CDFILIAL)", "ORDER BY C.CDCENTCUST"},
         {},
         centCustFields},
        {"qryCliente",
         {"SELECT CDCLIENTE, IDTPIJURCLIE, NRINSJURCLIE, NMRAZSOCCLIE", "FROM CLIENTE",
          "WHERE(CDCLIENTE = :P_CDCLIENTE OR :P_TCDCLIENTE = 'T')", "ORDER BY CDCLIENTE"},
         {},
         clienteFields},
        {"qryFornecedor",
         {"SELECT CDFORNECED, IDTPIJURFORN, NRINSJURFORN, NMRAZSOCFORN", "FROM FORNECEDOR",
          "WHERE (CDFORNECED = :P_CDFORNECED OR :P_TCDFORNECED = 'T')", "ORDER BY NRINSJURFORN, NMRAZSOCFORN"},
         {},
         fornecedorFields},
        {"qryBanco",
         {"SELECT CONTCORR.CDBANCO, CONTCORR.CDAGENCIA, CONTCORR.CDCONTCORR, CONTCORR.DSCONTCORR, "
          "CONTCORR.CDREDUCONT, BANCO.NMBANCO",
          "FROM CONTCORR, BANCO", "WHERE(CONTCORR.CDREDUCONT = :P_CDREDUCONT OR :P_TCDREDUCONT = 'T') AND",
          "(CONTCORR.CDBANCO = BANCO.CDBANCO)", "ORDER BY CONTCORR.CDBANCO, CONTCORR.CDAGENCIA, CONTCORR.CDCONTCORR"},
         {},
         bancoFields},
        {"qryContOpe",
         {"SELECT DTINICLANC, DTFINALANC, CDEMPRESA,", "IDCONTCOME, IDCONTGERE", "FROM CONTOPECTBL"},
         {},
         contOpeFields},
    };
    return queries;
}

const LookupSql* lookupSql(QStringView name) {
    // A linear scan that returns the address of the table's own entry, so the caller must not
    // delete it.
    for (const LookupSql& q : lookupQueries())
        if (q.name.compare(name, Qt::CaseInsensitive) == 0) return &q;
    return nullptr;
}

std::unique_ptr<TADOIBQuery> makeLookup(QStringView name, std::shared_ptr<DbConnection> db) {
    const LookupSql* l = lookupSql(name);
    if (!l) throw QueryError(QStringLiteral("Consulta %1 desconhecida.").arg(name.toString()));
    // Passing the entry instead of the name picks the LookupSql overload, so this is not a
    // recursion.
    return makeLookup(*l, std::move(db));
}

}  // namespace ctb
