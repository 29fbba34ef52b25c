// Input the server refuses: each refusal has a Portuguese text of its own and writes nothing.
#include <map>

#include "ServerTest.h"

namespace ctb::server::test {
namespace {

// A new header of the fixture's company: plain values, with `changed` fields (JSON values) over them.
std::string header(const std::map<std::string, std::string>& changed = {}) {
    // Values are pieces of JSON, not plain strings: a text carries its own quotes, while a number
    // such as -1 goes in bare. Nothing is escaped here, so a caller has to pass valid JSON.
    std::map<std::string, std::string> fields = {{"CDEMPRESA", R"("01")"},
                                                 {"CDLOTE", R"("0200")"},
                                                 {"IDLOTE", R"("D")"},
                                                 {"DTINICLOTE", R"("2026-05-01")"},
                                                 {"DTFINALOTE", R"("2026-05-31")"}};
    // Replaces a default or adds a column the defaults lack: IDLOTE set to "X" takes the place of
    // "D", while QTERROLOTE appears just when a case names it.
    for (const auto& [k, v] : changed) fields[k] = v;
    std::string out;
    // The first field opens the brace and later ones bring a comma. The five defaults mean there
    // is at least one field, so the closing brace has its partner.
    for (const auto& [k, v] : fields) out += (out.empty() ? "{\"" : ",\"") + k + "\":" + v;
    return out + "}";
}
std::string line(const std::string& entry, const std::string& value = "1") {
    return R"({"CDEMPRESA":"01","CDLOTE":"0001","NRLANCLOTE":")" + entry +
           R"(","NRSEQLANLOTE":"00001","DTLANCLOTE":"2026-01-10","VRLANCLOTE":)" + value +
           R"(,"CDCONTCTBL":"1.1.01.001.0001"})";
}
std::string share(const std::string& entry, const std::string& value) {
    return R"({"CDEMPRESA":"01","CDLOTE":"0001","NRLANCLOTE":")" + entry +
           R"(","NRSEQLANLOTE":"00002","CDFILIAL":"0002","CDCENTCUST":"0010","VRRATECCUS":)" + value + "}";
}
// rowJson is one JSON array whose values follow the order of the declared fields: component,
// variable kind, value.
std::string options(const std::string& rowJson) {
    return R"(["INPUT","Padrão",{"fields":[{"name":"NMCOMPONENTE","type":"text","size":60},)"
           R"({"name":"STVARIAVEL","type":"text","size":1},{"name":"DSVALOR","type":"text","size":200}],"rows":[)" +
           rowJson + "]}]";
}
// The Set methods take a list of arguments; this makes the packet its single one.
std::string set(const std::string& packetJson) { return "[" + packetJson + "]"; }

using InputTest = ServerTest;

// Runs each faulty call against the same data and compares the database once at the end. After
// that, similar calls with sound values must pass, so a server that refused everything would fail
// too.
TEST_P(InputTest, RefusedWithItsTextAndNothingWritten) {
    // Change and delete packets must carry the row as it was read, with all its columns. Taking it
    // from the database keeps that part right, so a refusal can be traced to the changed value.
    const std::string header0001 = storedRow("CAPALOTE", {"01", "0001"});
    const std::string header0002 = storedRow("CAPALOTE", {"01", "0002"});
    const std::string line00001 = storedRow("LANCLOTE", {"01", "0001", "000001", "00001"});
    const std::string share0001 = storedRow("RATECCUS", {"01", "0001", "000001", "00002", "0001", "0010"});
    const char* kStatus = "Status de lote inválido";
    const char* kReleaseOnly = "O status liberado é dado somente pela liberação do lote.";
    const char* kNegative = "A quantidade de erros do lote não pode ser negativa.";
    const char* kDates = "Data inicial deve ser menor ou igual a data final.";
    const char* kEntry = "Número de lançamento inválido";
    // A prefix of the message, which goes on with the name of the missing column. Cases that lack
    // several columns check the prefix alone; those that lack exactly one add its name.
    const char* kWhole = "a linha original não traz o campo";
    // Each case breaks one rule. Among the amounts, 0.30000000000000004 is 0.1 + 0.2 in binary,
    // and 1001e-3 is 1.001, refused for its third decimal and not for its exponent. "Argumento 8"
    // counts from 1: the amount is the eighth value in the filter's list.
    const struct {
        const char* name;
        const char* method;
        std::string params;
        std::string message;  // the whole text, or a part of it that names the fault
    } cases[] = {
        {"status outside the code table", "SetCapaLote",
         set(packet("CAPALOTE", "insert", "", header({{"IDLOTE", R"("X")"}}))), kStatus},
        {"status in lower case", "SetCapaLote", set(packet("CAPALOTE", "update", header0001, R"({"IDLOTE":"d"})")),
         kStatus},
        {"empty status", "SetCapaLote", set(packet("CAPALOTE", "insert", "", header({{"IDLOTE", R"("")"}}))), kStatus},
        {"new header released", "SetCapaLote", set(packet("CAPALOTE", "insert", "", header({{"IDLOTE", R"("L")"}}))),
         kReleaseOnly},
        {"checked header released", "SetCapaLote", set(packet("CAPALOTE", "update", header0002, R"({"IDLOTE":"L"})")),
         kReleaseOnly},
        {"negative error count", "SetCapaLote", set(packet("CAPALOTE", "insert", "", header({{"QTERROLOTE", "-1"}}))),
         kNegative},
        {"error count made negative", "SetCapaLote",
         set(packet("CAPALOTE", "update", header0002, R"({"QTERROLOTE":-3})")), kNegative},
        {"start after end", "SetCapaLote",
         set(packet("CAPALOTE", "insert", "", header({{"DTINICLOTE", R"("2026-06-01")"}}))), kDates},
        {"end moved before the start", "SetCapaLote",
         set(packet("CAPALOTE", "update", header0001, R"({"DTFINALOTE":"2025-12-31"})")), kDates},
        {"entry number of five digits", "SetLancLote", set(packet("LANCLOTE", "insert", "", line("00008"))), kEntry},
        {"entry number with a letter", "SetLancLote", set(packet("LANCLOTE", "insert", "", line("00000A"))), kEntry},
        {"entry number with a sign", "SetLancLote", set(packet("LANCLOTE", "insert", "", line("-00008"))), kEntry},
        {"entry number with a blank", "SetLancLote", set(packet("LANCLOTE", "insert", "", line(" 00008"))), kEntry},
        {"line moved to a short entry number", "SetLancLote",
         set(packet("LANCLOTE", "update", line00001, R"({"NRLANCLOTE":"8"})")), kEntry},
        {"apportionment of a short entry number", "SetRateCCusto",
         set(packet("RATECCUS", "insert", "", share("1", "-1"))), kEntry},
        {"line amount 1.0000000001", "SetLancLote",
         set(packet("LANCLOTE", "insert", "", line("000008", "1.0000000001"))), "VRLANCLOTE"},
        {"line amount with binary noise", "SetLancLote",
         set(packet("LANCLOTE", "insert", "", line("000008", "0.30000000000000004"))), "VRLANCLOTE"},
        {"line amount in exponent form", "SetLancLote",
         set(packet("LANCLOTE", "insert", "", line("000008", "1001e-3"))), "VRLANCLOTE"},
        {"header total 1.0000000001", "SetCapaLote",
         set(packet("CAPALOTE", "insert", "", header({{"VRTOTCRDIGI", "1.0000000001"}}))), "VRTOTCRDIGI"},
        {"apportionment 0.0000000001", "SetRateCCusto",
         set(packet("RATECCUS", "insert", "", share("000001", "-0.0000000001"))), "VRRATECCUS"},
        {"filter amount 1.0000000001", "GetCapaLote", R"(["01","","","","T",null,null,1.0000000001,2,"N","","T"])",
         "Argumento 8"},
        {"NUL in a saved value", "SetOpcoes", options(R"(["medLoteIni","N","00\u00001"])"),
         "Valor com caractere nulo."},
        {"NUL in a saved component", "SetOpcoes", options(R"(["med\u0000Lote","N","1"])"),
         "Componente com caractere nulo."},
        {"header change with the key only", "SetCapaLote",
         set(packet("CAPALOTE", "update", R"({"CDEMPRESA":"01","CDLOTE":"0001"})", R"({"DSOBSELOTE":"x"})")), kWhole},
        {"header deletion without its remark", "SetCapaLote",
         set(packet(
             "CAPALOTE", "delete",
             R"({"CDEMPRESA":"01","CDLOTE":"A10","IDLOTE":"D","QTERROLOTE":null,"DTINICLOTE":"2026-04-01","DTFINALOTE":"2026-04-30","VRTOTCRDIGI":0,"VRTOTDBDIGI":0,"VRTOTAINFO":0,"IDTPMOVLOTE":null})",
             "")),
         std::string(kWhole) + " DSOBSELOTE."},
        {"line deletion with the key only", "SetLancLote",
         set(packet("LANCLOTE", "delete",
                    R"({"CDEMPRESA":"01","CDLOTE":"0001","NRLANCLOTE":"000001","NRSEQLANLOTE":"00001"})", "")),
         kWhole},
        {"apportionment change without its amount", "SetRateCCusto",
         set(packet(
             "RATECCUS", "update",
             R"({"CDEMPRESA":"01","CDLOTE":"0001","NRLANCLOTE":"000001","NRSEQLANLOTE":"00002","CDFILIAL":"0001","CDCENTCUST":"0010","DTCOMPRATECCUS":"2026-01-05"})",
             R"({"VRRATECCUS":-1})")),
         std::string(kWhole) + " VRRATECCUS."},
    };
    // Taken after the rows above are read and before the first call, so any write by a refused
    // call shows as a difference.
    const std::string before = contents();
    for (const auto& c : cases) {
        const Reply r = call(ana(), c.method, c.params);
        // EXPECT lets the loop go on after a failure, so one run reports every case that went
        // wrong, by name.
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_NE(r.message.find(c.message), std::string::npos) << c.name << ": " << r.message;
    }
    // One comparison covers all the cases: a partial write in any table that contents() reads
    // fails here, even if the reply was a proper refusal.
    EXPECT_EQ(contents(), before);

    // The same writes with sound values go through: the refusals above were for the value.
    const struct {
        // Several values sit right at the limit of a rule refused above: an error count of 0, an
        // end date equal to the start, and 1.5e0, an exponent that leaves one decimal. These calls
        // do write, and in this order; the stored rows read at the start remain valid because no
        // call changes a row that a later packet quotes.
        const char* method;
        std::string params;
    } sound[] = {
        {"SetCapaLote", set(packet("CAPALOTE", "insert", "",
                                   header({{"IDLOTE", R"("C")"},
                                           {"QTERROLOTE", "0"},
                                           {"DTFINALOTE", R"("2026-05-01")"},
                                           {"VRTOTCRDIGI", "1.5e0"}})))},
        {"SetCapaLote", set(packet("CAPALOTE", "update", header0001, R"({"DSOBSELOTE":"x"})"))},
        {"SetLancLote", set(packet("LANCLOTE", "insert", "", line("000008", "1.10")))},
        {"SetLancLote", set(packet("LANCLOTE", "delete", line00001, ""))},
        {"SetRateCCusto", set(packet("RATECCUS", "update", share0001, R"({"VRRATECCUS":-100})"))},
        {"SetOpcoes", options(R"(["medLoteIni","N","001"])")},
    };
    // Runs as the same user as the refused calls, so the difference in outcome does not come from
    // rights. The parameters are printed because two methods appear twice in the list.
    for (const auto& c : sound) {
        const Reply r = call(ana(), c.method, c.params);
        EXPECT_TRUE(r.ok) << c.method << " " << c.params << ": " << r.message;
    }
}

// Both engines must refuse with the same texts, so the list of cases is shared and none of them is
// tied to one engine.
INSTANTIATE_TEST_SUITE_P(Engines, InputTest, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const auto& i) { return engineName(i.param); });

}  // namespace
}  // namespace ctb::server::test
