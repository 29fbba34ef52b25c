#pragma once
#include <QString>
#include <vector>

namespace ctb {

// One code of a code table: the stored code, the message key of its display text and the
// text the batch window's message table holds under that key.
struct CodeEntry {
    QString code;
    QString key;
    QString text;
};

const std::vector<CodeEntry>& loteStatusCodes();      // IDLOTE
const std::vector<CodeEntry>& tipoMovimentoCodes();   // IDTPMOVLOTE, "00" to "12"
const std::vector<CodeEntry>& tipoLancamentoCodes();  // IDTPLANCLOTE: M, I, T, F, S
// FCONT classes in the order the classification tool offers them; keys "IDFCONTLANCLOTE_" + code.
const std::vector<CodeEntry>& fcontClasses();

// Message key of a stored code, empty for a code the table does not hold. Trailing blanks of
// the stored value are ignored (fixed-width columns may pad them).
QString loteStatusKey(QStringView code);
// Looked up by the first character ("0" or "1"), then by the second: "13" to "19" and every
// other first character have no key.
QString tipoMovimentoKey(QStringView code);
QString tipoLancamentoKey(QStringView code);
QString fcontKey(QStringView code);  // "IDFCONTLANCLOTE_" + code, empty for an unknown class

// Commercial identifier kind (IDLLOTCOME of a line, IDTIPOCOME of an account) and what the
// window needs to look a code of that kind up.
struct ComercialKind {
    QString code;         // "F", "B", "C"
    QString text;         // "Fornecedor", "Banco", "Cliente"
    QString query;        // qryFornecedor, qryBanco, qryCliente
    QString dataSource;   // dtsFornecedor, DtsBanco, dtsCliente
    QString codeField;    // CDFORNECED, CDREDUCONT, CDCLIENTE
    QString codeParam;    // P_CDFORNECED, ...
    QString allParam;     // P_TCDFORNECED, ...
    QString titleKey;     // "Forn", "ContCor", "Client"
    QString emptyKey;     // "Forn_NCad", "ContCorr_NCad", "Clie_NCad"
    QString notFoundKey;  // "Forn_Cad", "Banc_Cad", "Clie_Cad"
};
const std::vector<ComercialKind>& comercialKinds();
// Null for any value other than the three letters (such an account asks for no code).
const ComercialKind* comercialKind(QStringView code);

// Apportionment kind IDCONTCCUS of an account, by its first character.
enum class RateioKind {
    Required,   // "G", "R": managerial; shares must add up to the line value
    Optional,   // "L": checked like the above when shares exist
    Forbidden,  // "O": no apportionment; the grid stays disabled
    Free,       // anything else, empty included: no check
};
RateioKind rateioKind(QStringView idContCcus);
inline bool isGerencial(QStringView idContCcus) { return rateioKind(idContCcus) == RateioKind::Required; }

}  // namespace ctb
