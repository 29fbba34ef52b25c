// The conference's checks: the method that answers each, its result's shape, and the
// writing of its answer.
#include <span>

#include "server/ConferenceRead.h"

namespace ctb::server::conference {

namespace {

// Turns the findings of a check into the text of its answer. One static table gives each check its
// method name and its columns, each column pairing a field description with the source of its
// value; the functions below look a check up there by index. writeAnswer declares the fields and
// then walks the same columns for each finding, so header and cells stay in step. The totals check
// instead gets one row built from the batch's sums.
struct Col {
    FieldSpec field;
    Src src;
};

struct Shape {
    const char* method;
    std::vector<Col> cols;
};

// Position is the key: shapeOf reads the entry at indexOf(check), so entries must stand in the
// order of those indexes. A missing entry still compiles, because std::array fills the rest with
// empty shapes whose method is null. The table is built once, on the first call, even with several
// threads.
const std::array<Shape, kChecks>& shapes() {
    static const std::array<Shape, kChecks> defs = {{
        {"GetConfRatcCus",
         {{{"NRLANCLOTE", "text", 6}, Src::Nr},
          {{"CDLOTE", "text", 20}, Src::Batch},
          {{"CDCONTCTBL", "text", 20}, Src::Account},
          {{"NRSEQLANLOTE", "text", 6}, Src::Seq}}},
        {"GetConfValorRateio",
         {{{"NRLANCLOTE", "text", 6}, Src::Nr},
          {{"CDLOTE", "text", 20}, Src::Batch},
          {{"CDCONTCTBL", "text", 20}, Src::Account},
          {{"NRSEQLANLOTE", "text", 6}, Src::Seq}}},
        {"getFilialNaoRelac",
         {{{"CDLOTE", "text", 20}, Src::Batch},
          {{"NRLANCLOTE", "text", 6}, Src::Nr},
          {{"NRSEQLANLOTE", "text", 5}, Src::Seq},
          {{"CDCONTCTBL", "text", 20}, Src::Account},
          {{"NMCONTCTBL", "text", 40}, Src::AccountName},
          {{"CDFILIAL", "text", 4}, Src::Branch},
          {{"NMFILIAL", "text", 30}, Src::BranchName}}},
        {"getConfCentCustFil",
         {{{"NRLANCLOTE", "text", 6}, Src::Nr},
          {{"CDCONTCTBL", "text", 20}, Src::Account},
          {{"CDFILIAL", "text", 4}, Src::Branch},
          {{"CDCENTCUST", "text", 4}, Src::CostCentre}}},
        {"GetConfIdent",
         {{{"CDCONTCTBL", "text", 20}, Src::Account},
          {{"NRSEQLANLOTE", "text", 6}, Src::Seq},
          {{"NRLANCLOTE", "text", 6}, Src::Nr}}},
        {"GetConfCodComer",
         {{{"CDLOTE", "text", 20}, Src::Batch},
          {{"NRLANCLOTE", "text", 6}, Src::Nr},
          {{"CDCONTCTBL", "text", 20}, Src::Account},
          {{"IDLLOTCOME", "text", 1}, Src::Kind},
          {{"CDLLOTCOME", "text", 21}, Src::Code},
          {{"NRSEQLANLOTE", "text", 6}, Src::Seq}}},
        {"GetConfLancIdent",
         {{{"CDLOTE", "text", 20}, Src::Batch},
          {{"NRLANCLOTE", "text", 6}, Src::Nr},
          {{"CDCONTCTBL", "text", 20}, Src::Account},
          {{"IDLLOTCOME", "text", 1}, Src::Kind},
          {{"CDLLOTCOME", "text", 21}, Src::Code},
          {{"NRSEQLANLOTE", "text", 6}, Src::Seq}}},
        {"GetConfForn",
         {{{"CDLOTE", "text", 20}, Src::Batch},
          {{"NRLANCLOTE", "text", 6}, Src::Nr},
          {{"CDCONTCTBL", "text", 20}, Src::Account},
          {{"CDLLOTCOME", "text", 21}, Src::Code},
          {{"NRSEQLANLOTE", "text", 6}, Src::Seq}}},
        {"GetConfClie",
         {{{"NRLANCLOTE", "text", 6}, Src::Nr},
          {{"CDLOTE", "text", 20}, Src::Batch},
          {{"CDCONTCTBL", "text", 20}, Src::Account},
          {{"CDLLOTCOME", "text", 21}, Src::Code}}},
        {"GetConfBanco",
         {{{"CDLOTE", "text", 20}, Src::Batch},
          {{"NRLANCLOTE", "text", 6}, Src::Nr},
          {{"CDCONTCTBL", "text", 20}, Src::Account},
          {{"CDLLOTCOME", "text", 21}, Src::Code}}},
        {"GetConfDtLanc", {{{"NRLANCLOTE", "text", 6}, Src::Nr}}},
        {"GetConfLancLote", {{{"NRLANCLOTE", "text", 6}, Src::Nr}, {{"VRLANCLOTE", "number", 0}, Src::Sum}}},
        {"GetConfTodosLanc",
         {{{"CREDITO", "number", 0}, Src::Credit},
          {{"DEBITO", "number", 0}, Src::Debit},
          {{"TOTALGERAL", "number", 0}, Src::Total}}},
    }};
    return defs;
}

const Shape& shapeOf(Check c) { return shapes()[indexOf(c)]; }

// The view points into the finding or into `batch`, so both must outlive its use. Amount sources
// such as Src::Sum fall to the default and give empty text; writeAnswer has to write them as
// numbers before it gets here.
std::string_view textOf(const Finding& f, Src s, const std::string& batch) {
    switch (s) {
    case Src::Batch:
        return batch;
    case Src::Nr:
        return f.nr;
    case Src::Seq:
        return f.seq;
    case Src::Account:
        return f.account;
    case Src::AccountName:
        return f.accountName;
    case Src::Branch:
        return f.branch;
    case Src::BranchName:
        return f.branchName;
    case Src::CostCentre:
        return f.costCentre;
    case Src::Kind:
        return f.kind;
    case Src::Code:
        return f.code;
    default:
        return {};
    }
}

}  // namespace

const char* methodOf(Check c) { return shapeOf(c).method; }

std::vector<FieldSpec> fieldsOf(Check c) {
    std::vector<FieldSpec> out;
    for (const Col& col : shapeOf(c).cols) out.push_back(col.field);
    return out;
}

std::string writeAnswer(Check check, const std::vector<Finding>& rows, const std::string& batch, const Totals& totals) {
    const std::vector<FieldSpec> fields = fieldsOf(check);
    std::string out;
    PacketWriter w(out, fields);
    if (check == Check::Totals) {
        w.beginRow();
        // The amounts follow the column order CREDITO, DEBITO, TOTALGERAL. Debits keep their
        // negative sign, so the total is a plain addition: credit 15000 and debit -14000 cents
        // give 1000, and a balanced batch gives 0.
        for (const int64_t amount : {totals.credit, totals.debit, totals.credit + totals.debit}) {
            // A batch without lines answers three nulls, which keeps it apart from one whose
            // amounts add up to zero.
            if (totals.any) w.centsValue(amount);
            else w.null();
        }
        w.endRow();
    }
    const std::vector<Col>& cols = shapeOf(check).cols;
    for (const Finding& f : rows) {
        w.beginRow();
        for (const Col& col : cols) {
            // The null bit is tested before the text is fetched: a finding holds an empty string
            // for a stored null, and the two must go out differently.
            if (col.src == Src::Sum) w.centsValue(f.sum);
            else if (f.nulls & bit(col.src)) w.null();
            else w.utf8(textOf(f, col.src, batch));
        }
        w.endRow();
    }
    w.finish();
    return out;
}

}  // namespace ctb::server::conference
