// Batch headers: the header list and its criteria, the period, the lock and header writes.
#include "ServerTest.h"
#include "records/RecordSet.h"
#include "records/Records.h"
#include "server/Import.h"

namespace ctb::server::test {
namespace {

using HeaderTest = ServerTest;

// The expected batches are the codes joined by commas in the order of the answer, so a case checks
// the sorting as well as the selection.
struct ListCase {
    const char* name;
    const char* params;  // the 12 arguments
    const char* batches;
};

TEST_P(HeaderTest, HeaderListCriteria) {
    // Some flags work in reverse: "T" switches a criterion off and "N" makes it count. Codes
    // compare as text, so A10 lies between "0002" and "B". The credit range ends at 150.25,
    // exactly the total of 0001, which must be found. Statuses are each wrapped in underscores:
    // "_D__L_" leaves out 0002, while "_C__D_" lets it in.
    const ListCase cases[] = {
        {"everything, by code", R"(["01","","","","T",null,null,0,0,"T","","T"])", "0001,0002,0003,A10"},
        {"other company", R"(["02","","","","T",null,null,0,0,"T","","T"])", "0001"},
        {"code range in text order", R"(["01","","0002","B","N",null,null,0,0,"T","","T"])", "0002,0003,A10"},
        {"range flag off ignores codes", R"(["01","","0002","0002","T",null,null,0,0,"T","","T"])",
         "0001,0002,0003,A10"},
        {"dates on the first day", R"(["01","","","","T","2026-02-01","2026-03-01",0,0,"T","","T"])", "0002,0003"},
        {"one date only: no date criterion", R"(["01","","","","T","2026-02-01",null,0,0,"T","","T"])",
         "0001,0002,0003,A10"},
        {"zero dates: no date criterion", R"(["01","","","","T","1899-12-30","1899-12-30",0,0,"T","","T"])",
         "0001,0002,0003,A10"},
        {"credit total range, exact at the cent", R"(["01","","","","T",null,null,20.1,150.25,"N","","T"])",
         "0001,0003"},
        {"status list", R"(["01","","","","T",null,null,0,0,"T","_D__L_","N"])", "0001,0003,A10"},
        {"status list off", R"(["01","","","","T",null,null,0,0,"T","_L_","T"])", "0001,0002,0003,A10"},
        {"all criteria together", R"(["01","","0001","0003","N","2026-01-01","2026-12-31",0,1000,"N","_C__D_","N"])",
         "0001,0002"},
    };
    for (const auto& c : cases) {
        const Rows r = rows(ana(), "GetCapaLote", c.params);
        EXPECT_EQ(joined(r.column("CDLOTE")), c.batches) << c.name;
    }
}

TEST_P(HeaderTest, HeaderRowCarriesEveryFieldWithExactAmounts) {
    const Rows r = rows(ana(), "GetCapaLote", R"(["01","","0001","0001","N",null,null,0,0,"T","","T"])");
    ASSERT_EQ(r.size(), 1u);
    // Compares the whole list, so a field added, dropped or moved makes the test fail.
    EXPECT_EQ(r.fields,
              (std::vector<std::string>{"CDLOTE", "IDLOTE", "QTERROLOTE", "DTINICLOTE", "DTFINALOTE", "DSOBSELOTE",
                                        "VRTOTCRDIGI", "VRTOTDBDIGI", "CDEMPRESA", "VRTOTAINFO", "IDTPMOVLOTE"}));
    // A database null reads as the text "null" here, and amounts come without padding zeros: a
    // zero total is "0", not "0.00".
    EXPECT_EQ(r.rows[0], (std::vector<std::string>{"0001", "D", "null", "2026-01-01", "2026-01-31", "Janeiro", "150.25",
                                                   "-150.25", "01", "0", "05"}));
}

TEST_P(HeaderTest, AccountingPeriodOfTheCompany) {
    Rows r = rows(ana(), "GetDtIniFiltro", R"(["01"])");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r.cell(0, "DTINICCONT"), "2026-01-01");
    EXPECT_EQ(r.cell(0, "DTFINACONT"), "2026-12-31");
    // A company without an accounting period gets an empty row set.
    EXPECT_EQ(rows(ana(), "GetDtIniFiltro", R"(["02"])").size(), 0u);
}

TEST_P(HeaderTest, LockBelongsToTheSessionUntilItEnds) {
    EXPECT_EQ(call(ana(), "Bloq_CapaLote", R"(["01","0001",false])").result, R"("0001")");
    // Asking again from the session that holds the lock answers the code once more, not a refusal.
    EXPECT_EQ(call(ana(), "Bloq_CapaLote", R"(["01","0001",true])").result, R"("0001")") << "held already";
    // A lock held elsewhere is told by the result "Capa_Bloq" in place of the batch code, so a
    // caller has to compare the result. For a batch that does not exist, the call itself fails.
    EXPECT_EQ(call(bruno(), "Bloq_CapaLote", R"(["01","0001",true])").result, R"("Capa_Bloq")");
    EXPECT_EQ(call(bruno(), "Bloq_CapaLote", R"(["02","0001",true])").result, R"("0001")")
        << "same code, other company";
    // The same user in a second session is another holder.
    const std::string second = login("ana", "senha-da-ana");
    EXPECT_EQ(call(second, "Bloq_CapaLote", R"(["01","0001",false])").result, R"("Capa_Bloq")");
    EXPECT_FALSE(call(ana(), "Bloq_CapaLote", R"(["01","9999",false])").ok) << "no such batch";
}

TEST_P(HeaderTest, SearchReleaseCheckAndReportList) {
    EXPECT_EQ(rows(ana(), "GetPesqLote", R"(["01","0002"])").column("CDLOTE"), std::vector<std::string>{"0002"});
    EXPECT_EQ(rows(ana(), "GetPesqLote", R"(["02","0002"])").size(), 0u);
    // The answer is true for a batch that is not released, such as 0001, and false for the
    // released 0003.
    EXPECT_EQ(call(ana(), "getVdLoteLiberado", R"(["01","0001"])").result, "true");
    EXPECT_EQ(call(ana(), "getVdLoteLiberado", R"(["01","0003"])").result, "false");

    // "T" in place of a code lists all batches of the company. They come sorted by code, which
    // puts 0003 in the row with index 2.
    Rows all = rows(ana(), "GetLote", R"(["01","T"])");
    EXPECT_EQ(joined(all.column("CDLOTE")), "0001,0002,0003,A10");
    EXPECT_EQ(all.cell(2, "DSOBSELOTE"), "Março");
    EXPECT_EQ(joined(rows(ana(), "GetLote", R"(["01","0002"])").column("DSOBSELOTE")), "Fevereiro");
    EXPECT_EQ(rows(ana(), "GetLote", R"(["01","9"])").size(), 0u);
}

TEST_P(HeaderTest, TextArgumentsAreValuesNotSql) {
    // Put into the SQL as text, the first argument would match every batch and the second would
    // delete the headers. Bound as values they are merely codes that no batch has, so the call
    // succeeds with no rows.
    for (const char* evil : {R"(["01' OR '1'='1","T"])", R"(["01","0001'; DELETE FROM CAPALOTE; --"])"}) {
        const Reply r = call(ana(), "GetLote", evil);
        ASSERT_TRUE(r.ok) << r.body;
        EXPECT_EQ(parseRows(r.result).size(), 0u) << evil;
    }
    // All headers of the fixture are still there: four of company 01 and one of company 02.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CAPALOTE")), "5");
}

// The amounts are chosen to show rounding: 0.1 and -0.2 have no exact binary form, and
// 1234567890123.45 fills all 15 digits of a NUMERIC(15,2).
const char* kNewHeader =
    R"({"CDEMPRESA":"01","CDLOTE":"0100","IDLOTE":"D","QTERROLOTE":null,"DTINICLOTE":"2026-05-01","DTFINALOTE":"2026-05-31","DSOBSELOTE":"Maio","VRTOTCRDIGI":0.1,"VRTOTDBDIGI":-0.2,"VRTOTAINFO":1234567890123.45,"IDTPMOVLOTE":"05"})";
// Repeats the fixture's row 0001 field by field. As the old row of an update it has to agree with
// the database, so a change to that fixture row has to be made here too.
const char* kStoredHeader =
    R"({"CDEMPRESA":"01","CDLOTE":"0001","IDLOTE":"D","QTERROLOTE":null,"DTINICLOTE":"2026-01-01","DTFINALOTE":"2026-01-31","DSOBSELOTE":"Janeiro","VRTOTCRDIGI":150.25,"VRTOTDBDIGI":-150.25,"VRTOTAINFO":0,"IDTPMOVLOTE":"05"})";

TEST_P(HeaderTest, InsertedHeaderReadsBackExactly) {
    // The packet takes the table, the operation, the old row and the new row; an insert has no old
    // row. The brackets make the packet the one argument of the call.
    const Reply r = call(ana(), "SetCapaLote", "[" + packet("CAPALOTE", "insert", "", kNewHeader) + "]");
    ASSERT_TRUE(r.ok) << r.body;
    const Rows back = rows(ana(), "GetCapaLote", R"(["01","","0100","0100","N",null,null,0,0,"T","","T"])");
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back.cell(0, "VRTOTCRDIGI"), "0.1");
    EXPECT_EQ(back.cell(0, "VRTOTDBDIGI"), "-0.2");
    EXPECT_EQ(back.cell(0, "VRTOTAINFO"), "1234567890123.45");
    EXPECT_EQ(back.cell(0, "DTFINALOTE"), "2026-05-31");
    // One saved change leaves one audit row, under the name of the user who sent it.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CTB_AUDITORIA WHERE NMMETODO = 'SetCapaLote' "
                                    "AND NMUSUARIO = 'ana' AND DSOPERACAO = 'insert'")),
              "1");
}

TEST_P(HeaderTest, UpdateAppliesNewValuesWhenOldMatches) {
    // A record set sends empty text where the database holds null, and amounts as doubles.
    std::string old = kStoredHeader;
    // The new row holds just the fields to be written. IDLOTE may be among them, since it repeats
    // the status the header already has.
    const Reply r = call(
        ana(), "SetCapaLote",
        "[" + packet("CAPALOTE", "update", old, R"({"DSOBSELOTE":"Janeiro revisto","IDLOTE":"D","VRTOTAINFO":-10.5})") +
            "]");
    ASSERT_TRUE(r.ok) << r.body;
    const Rows back = rows(ana(), "GetLote", R"(["01","0001"])");
    EXPECT_EQ(back.cell(0, "DSOBSELOTE"), "Janeiro revisto");
}

// A header created, changed and deleted in one session, kept as the client keeps it: the row the
// save answered, defaults included. Only another user's change is a conflict.
TEST_P(HeaderTest, HeaderSavedInTheSessionIsChangedAndDeletedWithoutFalseConflict) {
    RecordSet capa(QStringLiteral("cdsCapaLote"), capaLoteFields());
    capa.createEmpty();
    // Sends what has changed since the last save. An accepted change becomes the saved state and a
    // refused one is undone, so the next packet does not carry it again.
    auto send = [&] {
        const Reply r = call(ana(), "SetCapaLote", "[" + capa.changePacket(QStringLiteral("CAPALOTE")) + "]");
        if (r.ok) capa.mergeChangeLog();
        else capa.cancelUpdates();
        return r;
    };
    // The description and the three totals are left unset on purpose, so that the server has to
    // fill in the totals.
    capa.append();
    capa["CDEMPRESA"].setAsString(QStringLiteral("01"));
    capa["CDLOTE"].setAsString(QStringLiteral("0100"));
    capa["IDLOTE"].setAsString(QStringLiteral("D"));
    capa["DTINICLOTE"].setValue(Value(QDate(2026, 5, 1)));
    capa["DTFINALOTE"].setValue(Value(QDate(2026, 5, 31)));
    capa.post();
    Reply r = send();
    ASSERT_TRUE(r.ok) << r.body;
    // Takes over the row the server answered. The next packet sends this row as its old one;
    // without the stored zeros it would differ from the database and be refused as a conflict.
    capa.refreshRecord(r.result);
    // The totals nobody typed are stored as 0, and that is what the client now holds.
    EXPECT_EQ(capa["VRTOTCRDIGI"].value().toText(), "0");
    EXPECT_EQ(capa["VRTOTAINFO"].value().toText(), "0");
    EXPECT_EQ(capa["IDLOTE"].asString(), "D");

    capa.edit();
    capa["DSOBSELOTE"].setAsString(QStringLiteral("Maio"));
    capa.post();
    r = send();
    ASSERT_TRUE(r.ok) << r.body;
    capa.refreshRecord(r.result);
    EXPECT_EQ(parseRows(r.result).cell(0, "DSOBSELOTE"), "Maio");

    // Changes the row behind the record set, which still holds "Maio" as the old description. The
    // update that follows must therefore be refused.
    exec(QStringLiteral("UPDATE CAPALOTE SET DSOBSELOTE = 'Outro usuário' WHERE CDEMPRESA = '01' AND CDLOTE = '0100'"));
    capa.edit();
    capa["DSOBSELOTE"].setAsString(QStringLiteral("Maio revisto"));
    capa.post();
    r = send();
    EXPECT_FALSE(r.ok) << "another user's change is a conflict";
    EXPECT_NE(r.message.find("alterado"), std::string::npos) << r.message;

    // Reloaded, the row is deleted.
    const Reply list = call(ana(), "GetCapaLote", R"(["01","","0100","0100","N",null,null,0,0,"T","","T"])");
    ASSERT_TRUE(list.ok) << list.body;
    // Reading the row again brings in the other user's text, so the old row of the deletion
    // matches what is stored.
    capa.loadPacket(list.result);
    capa.remove();
    r = send();
    ASSERT_TRUE(r.ok) << r.body;
    // After a deletion there is no row to send back, so the answer is an empty row set.
    EXPECT_EQ(parseRows(r.result).size(), 0u);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CAPALOTE WHERE CDLOTE = '0100'")), "0");
}

struct RefusalCase {
    const char* name;
    std::string packet;
    const char* message;  // part of the message
};

TEST_P(HeaderTest, RefusedPacketsWriteNothing) {
    // Takes the row as it is stored and alters just the description, so the case differs from a
    // valid packet in a single field.
    std::string stale = storedRow("CAPALOTE", {"01", "0001"});
    stale.replace(stale.find("Janeiro"), 7, "Outro texto");
    std::string missing = storedRow("CAPALOTE", {"01", "0001"});
    // Replaces the first "0001" in the row, which must be the batch code, and so names a batch
    // that does not exist. Were the text not found, replace would throw and end the test, not pass
    // unnoticed.
    missing.replace(missing.find("0001"), 4, "0404");
    const std::string released = storedRow("CAPALOTE", {"01", "0003"});
    const RefusalCase cases[] = {
        {"stale old", packet("CAPALOTE", "update", stale, R"({"DSOBSELOTE":"x"})"), "alterado"},
        {"stale old on delete", packet("CAPALOTE", "delete", stale, ""), "alterado"},
        {"missing row", packet("CAPALOTE", "update", missing, R"({"DSOBSELOTE":"x"})"), "alterado"},
        {"existing key", packet("CAPALOTE", "insert", "", R"({"CDEMPRESA":"01","CDLOTE":"0002","IDLOTE":"D"})"),
         "já cadastrado"},
        {"key moved onto another",
         packet("CAPALOTE", "update", storedRow("CAPALOTE", {"01", "0001"}), R"({"CDLOTE":"0002"})"), "já cadastrado"},
        {"too wide", packet("CAPALOTE", "insert", "", R"({"CDEMPRESA":"01","CDLOTE":"123456789012345678901"})"),
         "CDLOTE"},
        {"third decimal",
         packet("CAPALOTE", "insert", "", R"({"CDEMPRESA":"01","CDLOTE":"0200","VRTOTCRDIGI":10.005})"), "VRTOTCRDIGI"},
        {"amount over NUMERIC(15,2)",
         packet("CAPALOTE", "insert", "", R"({"CDEMPRESA":"01","CDLOTE":"0200","VRTOTCRDIGI":1e14})"), "VRTOTCRDIGI"},
        {"text for a date",
         packet("CAPALOTE", "insert", "", R"({"CDEMPRESA":"01","CDLOTE":"0200","DTINICLOTE":"01/05/2026"})"),
         "DTINICLOTE"},
        {"number for text", packet("CAPALOTE", "insert", "", R"({"CDEMPRESA":"01","CDLOTE":200})"), "CDLOTE"},
        {"unknown field", packet("CAPALOTE", "insert", "", R"({"CDEMPRESA":"01","CDLOTE":"0200","SENHA":"x"})"),
         "SENHA"},
        {"empty key", packet("CAPALOTE", "insert", "", R"({"CDEMPRESA":"01","CDLOTE":" "})"), "CDLOTE"},
        {"code with a trailing blank", packet("CAPALOTE", "insert", "", R"({"CDEMPRESA":"01","CDLOTE":"0001 "})"),
         "espaço"},
        {"code with a leading blank", packet("CAPALOTE", "insert", "", R"({"CDEMPRESA":"01","CDLOTE":" 0002"})"),
         "espaço"},
        {"code 12 with a blank", packet("CAPALOTE", "insert", "", R"({"CDEMPRESA":"01","CDLOTE":"12 "})"), "espaço"},
        {"code renamed with a blank",
         packet("CAPALOTE", "update", storedRow("CAPALOTE", {"01", "0001"}), R"({"CDLOTE":"0009\t"})"), "espaço"},
        {"NUL inside a text",
         packet("CAPALOTE", "insert", "", R"({"CDEMPRESA":"01","CDLOTE":"0200","DSOBSELOTE":"a\u0000b"})"),
         "DSOBSELOTE"},
        {"released header changed", packet("CAPALOTE", "update", released, R"({"DSOBSELOTE":"x"})"), "liberado"},
        {"released header deleted", packet("CAPALOTE", "delete", released, ""), "liberado"},
        {"release by packet", packet("CAPALOTE", "update", storedRow("CAPALOTE", {"01", "0002"}), R"({"IDLOTE":"L"})"),
         "liberado"},
        {"company without registry", packet("CAPALOTE", "insert", "", R"({"CDEMPRESA":"99","CDLOTE":"0001"})"),
         "relacionado"},
    };
    // Kept before the first packet and compared after the last, so a change to any listed field of
    // company 01's headers is noticed.
    const std::string before = call(ana(), "GetCapaLote", R"(["01","","","","T",null,null,0,0,"T","","T"])").result;
    for (const auto& c : cases) {
        const Reply r = call(ana(), "SetCapaLote", "[" + c.packet + "]");
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_NE(r.message.find(c.message), std::string::npos) << c.name << ": " << r.message;
    }
    EXPECT_EQ(call(ana(), "GetCapaLote", R"(["01","","","","T",null,null,0,0,"T","","T"])").result, before);
    // Refused packets leave no audit row either.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CTB_AUDITORIA WHERE NMMETODO = 'SetCapaLote'")), "0");
}

// Each way an amount reaches the server says why it is refused: too large for its column is
// not "too many decimals". A client writes 99999999999999999999 typed into a number field as
// the double 1e+20.
TEST_P(HeaderTest, AnAmountRefusalSaysWhatIsWrongWithIt) {
    // The limit is 13 digits before the comma and two after it, so 10000000000000 is the first
    // whole number that is refused. The sign makes no difference: -1e14 gets the same message.
    const std::string big =
        "Valor inválido para o campo VRTOTAINFO: valor grande demais para o campo "
        "(o máximo é 9.999.999.999.999,99).";
    const std::string decimals = "Valor inválido para o campo VRTOTAINFO: valor com mais de duas casas decimais.";
    // The same amounts go in by three ways. A packet and an import name the field, while a method
    // argument has no field name and is told by its position, counted from 1.
    const struct {
        const char* how;  // "packet", "argument" or "import"
        const char* amount;
        std::string message;
    } cases[] = {
        {"packet", "1e+20", big},
        {"packet", "10000000000000", big},
        {"packet", "-1e14", big},
        {"packet", "10.005", decimals},
        {"argument", "1e+20", "Argumento 9: valor grande demais para o campo (o máximo é 9.999.999.999.999,99)."},
        {"argument", "0.001", "Argumento 9: valor com mais de duas casas decimais."},
        {"import", "99999999999999999999", big},
        {"import", "10000000000000.5", big},
        {"import", "1.505", decimals},
        {"import", "\"1,5\"", "Valor inválido para o campo VRTOTAINFO: valor não é um número."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.how) + " " + c.amount);
        const std::string how = c.how;
        std::string message;
        // An import reports by exception and not by a reply. If nothing is thrown, the message
        // stays empty and the comparison below fails.
        if (how == "import") {
            try {
                importCsv(db(), QStringLiteral("CAPALOTE"),
                          QByteArray("CDEMPRESA,CDLOTE,VRTOTAINFO\n01,0200,") + c.amount + "\n");
            } catch (const ImportError& e) {
                message = e.reason().toStdString();
            }
        } else {
            // The amount is put in without quotes, so the server gets a JSON number. In the list
            // call it is the ninth of the twelve arguments, the upper end of the credit range, and
            // the "N" after it switches that range on.
            const Reply r =
                how == "packet"
                    ? call(ana(), "SetCapaLote",
                           "[" +
                               packet(
                                   "CAPALOTE", "insert", "",
                                   std::string(R"({"CDEMPRESA":"01","CDLOTE":"0200","VRTOTAINFO":)") + c.amount + "}") +
                               "]")
                    : call(ana(), "GetCapaLote",
                           std::string(R"(["01","","","","T",null,null,0,)") + c.amount + R"(,"N","","T"])");
            EXPECT_FALSE(r.ok);
            message = r.message;
        }
        EXPECT_EQ(message, c.message);
    }
    // Both ways that write use batch 0200, so one count shows that neither stored it.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CAPALOTE WHERE CDLOTE = '0200'")), "0");
}

TEST_P(HeaderTest, PacketIsAllOrNothing) {
    // The valid insert comes first and the one with an existing key second. By the time the second
    // fails, 0500 may already be written, and it must be gone afterwards.
    const std::string p = R"({"table":"CAPALOTE","changes":[{"op":"insert","new":{"CDEMPRESA":"01","CDLOTE":"0500"}},)"
                          R"({"op":"insert","new":{"CDEMPRESA":"01","CDLOTE":"0001"}}]})";
    EXPECT_FALSE(call(ana(), "SetCapaLote", "[" + p + "]").ok);
    EXPECT_EQ(rows(ana(), "GetPesqLote", R"(["01","0500"])").size(), 0u);
}

TEST_P(HeaderTest, HeaderDeletionRespectsAnotherSessionsLock) {
    // Built once and sent twice. The refused deletion changes nothing, so the old row in the
    // packet still matches when the holder sends it.
    const std::string del = "[" + packet("CAPALOTE", "delete", storedRow("CAPALOTE", {"01", "0001"}), "") + "]";
    ASSERT_EQ(call(bruno(), "Bloq_CapaLote", R"(["01","0001",true])").result, R"("0001")");
    const Reply refused = call(ana(), "SetCapaLote", del);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, "Lote está sendo utilizado por outro usuário.");

    // The holder itself may delete; lines and apportionments go with the header.
    const Reply ok = call(bruno(), "SetCapaLote", del);
    ASSERT_TRUE(ok.ok) << ok.body;
    // The deletion packet names the header alone; the server has to remove the lines and
    // apportionments of the batch with it.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM LANCLOTE WHERE CDEMPRESA = '01' AND CDLOTE = '0001'")), "0");
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM RATECCUS WHERE CDEMPRESA = '01' AND CDLOTE = '0001'")), "0");
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM LANCLOTE WHERE CDEMPRESA = '02'")), "0")
        << "fixture has no lines for company 02";
    // The two lines of another batch remain, so the deletion kept to its own batch.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM LANCLOTE WHERE CDLOTE = '0003'")), "2");
}

// Runs the whole set on both engines, since key conflicts, amounts and text order have to come out
// the same on each.
INSTANTIATE_TEST_SUITE_P(Engines, HeaderTest, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const auto& i) { return engineName(i.param); });

}  // namespace
}  // namespace ctb::server::test
