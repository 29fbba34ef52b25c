/*
 * Holds the fixed code tables of the batch window and turns a stored code into its message key,
 * its lookup data or its apportionment kind. Each table is a static vector, built on first use and
 * handed out by const reference. The key lookups trim the code with stored() and scan a table
 * through keyOf(), except for movement types, whose two digits are turned straight into a table
 * position. An unknown code yields an empty key, a null pointer or RateioKind::Free.
 */
#include "CodeTables.h"

namespace ctb {

namespace {

// Shortens the view only, so nothing is copied. Just the space character at the end is dropped;
// leading blanks stay and make a code unknown.
QStringView stored(QStringView code) {
    while (!code.isEmpty() && code.back() == u' ') code.chop(1);
    return code;
}

// Linear scan, first match wins. An empty or all-blank code ends up with the empty key, since no
// table holds an empty code.
QString keyOf(const std::vector<CodeEntry>& table, QStringView code) {
    code = stored(code);
    for (const CodeEntry& e : table)
        if (e.code == code) return e.key;
    return {};
}

}  // namespace

const std::vector<CodeEntry>& loteStatusCodes() {
    static const std::vector<CodeEntry> t = {
        {"D", "Digi", "Digitação"},
        {"C", "Confe", "Conferido"},
        {"L", "Libe", "Liberado"},
    };
    return t;
}

const std::vector<CodeEntry>& tipoMovimentoCodes() {
    // The order matters here: tipoMovimentoKey() takes the number as an index, so code "07" must
    // stay at position 7. A new code must go at the end, and the range check there must grow with
    // it.
    static const std::vector<CodeEntry> t = {
        {"00", "NFENTRA", "Doc. Fiscais de Entrada"},
        {"01", "NFSAIDA", "Doc. Fiscais de Saída"},
        {"02", "RETESTQ", "Retirada de Estoque"},
        {"03", "RETPROD", "Retirada de Produção"},
        {"04", "SAIESTQ", "Saídas de Estoque"},
        {"05", "AJUIMPL", "Ajustes e Implantações"},
        {"06", "CONTPAG", "Lançamento de Contas à Pagar"},
        {"07", "CONTREC", "Lançamento de Contas à Receber"},
        {"08", "CONTACC", "Lançamento em Conta Corrente"},
        {"09", "TRANSCC", "Transferência entre Contas Corrente"},
        {"10", "BAIXAPG", "Baixa(Pagamento)"},
        {"11", "BAIXARC", "Baixa(Recebimento)"},
        {"12", "LANCFOS", "Lançamento Fos"},
    };
    return t;
}

const std::vector<CodeEntry>& tipoLancamentoCodes() {
    static const std::vector<CodeEntry> t = {
        {"M", "M", "Manual"},
        {"I", "I", "Integração"},
        {"T", "T", "Transferência"},
        {"F", "F", "Encerramento Fiscal"},
        {"S", "S", "Encerramento Societário"},
    };
    return t;
}

const std::vector<CodeEntry>& fcontClasses() {
    static const std::vector<CodeEntry> t = {
        {"P", "IDFCONTLANCLOTE_P", "Não Pertence"},
        {"F", "IDFCONTLANCLOTE_F", "Fiscal"},
        {"N", "IDFCONTLANCLOTE_N", "Expurgo"},
        {"IS", "IDFCONTLANCLOTE_IS", "Ajuste de Saldo Societário"},
        {"IF", "IDFCONTLANCLOTE_IF", "Ajuste de Saldo Fiscal"},
        {"TS", "IDFCONTLANCLOTE_TS", "Transferência de Saldo Societário"},
        {"TF", "IDFCONTLANCLOTE_TF", "Transferência de Saldo Fiscal"},
        {"TR", "IDFCONTLANCLOTE_TR", "Acerto de Saldo Fiscal"},
        {"EF", "IDFCONTLANCLOTE_EF", "Encerramento"},
    };
    return t;
}

QString loteStatusKey(QStringView code) { return keyOf(loteStatusCodes(), code); }

QString tipoMovimentoKey(QStringView code) {
    code = stored(code);
    // Makes the two index reads below valid. It runs after trimming, so "1 " counts as one
    // character and has no key.
    if (code.size() != 2) return {};
    const QChar first = code[0], second = code[1];
    if (second.unicode() < '0' || second.unicode() > '9') return {};
    const int unit = second.unicode() - '0';
    int index = -1;
    // "07" gives 7 and "12" gives 10 + 2 = 12, the last entry; "13" leaves -1 and so the empty
    // key.
    if (first == u'0') index = unit;
    else if (first == u'1' && unit <= 2) index = 10 + unit;
    return index < 0 ? QString() : tipoMovimentoCodes()[size_t(index)].key;
}

QString tipoLancamentoKey(QStringView code) { return keyOf(tipoLancamentoCodes(), code); }

QString fcontKey(QStringView code) { return keyOf(fcontClasses(), code); }

const std::vector<ComercialKind>& comercialKinds() {
    static const std::vector<ComercialKind> t = {
        {"F", "Fornecedor", "qryFornecedor", "dtsFornecedor", "CDFORNECED", "P_CDFORNECED", "P_TCDFORNECED", "Forn",
         "Forn_NCad", "Forn_Cad"},
        {"B", "Banco", "qryBanco", "DtsBanco", "CDREDUCONT", "P_CDREDUCONT", "P_TCDREDUCONT", "ContCor",
         "ContCorr_NCad", "Banc_Cad"},
        {"C", "Cliente", "qryCliente", "dtsCliente", "CDCLIENTE", "P_CDCLIENTE", "P_TCDCLIENTE", "Client", "Clie_NCad",
         "Clie_Cad"},
    };
    return t;
}

// The pointer refers into the static table, so callers may keep it and must not delete it.
const ComercialKind* comercialKind(QStringView code) {
    code = stored(code);
    for (const ComercialKind& k : comercialKinds())
        if (k.code == code) return &k;
    return nullptr;
}

RateioKind rateioKind(QStringView idContCcus) {
    // Guards the read of the first character. The value is not trimmed: "G1" is Required, but " G"
    // falls through to Free.
    if (idContCcus.isEmpty()) return RateioKind::Free;
    switch (idContCcus[0].unicode()) {
    case 'G':
    case 'R':
        return RateioKind::Required;
    case 'L':
        return RateioKind::Optional;
    case 'O':
        return RateioKind::Forbidden;
    default:
        return RateioKind::Free;
    }
}

}  // namespace ctb
