// A batch's entries imported from a spreadsheet's CSV file: grouping and numbering, every kind of
// problem with its line, nothing written while one remains, the audit, and a server killed in
// the middle of a large import.
#include <QBuffer>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <thread>

#include "ChildProcess.h"
#include "RawClient.h"
#include "ServerTest.h"
#include "server/BatchImport.h"
#include "server/Conference.h"
#include "server/Errors.h"
#include "server/Import.h"
#include "server/Schema.h"
#include <QDir>
#include <unistd.h>

namespace ctb::server::test {
namespace {

class BatchImportTest : public ServerTest {
protected:
    void SetUp() override {
        // The base set-up comes first, because the inserts below need its database.
        ServerTest::SetUp();
        // A postable account that asks for a supplier and allows (but does not need) an
        // apportionment, and one supplier.
        exec(QStringLiteral(
            "INSERT INTO CONTCTBL (CDCONTCTBL, NMCONTCTBL, CDNVCONTCTBL, CDCONTREDU, IDCONTCCUS, "
            "IDTIPOCOME, IDTIPOCONT) VALUES ('2.1.01.001.0001', 'Fornecedores', '5', '201', 'L', 'F', 'A')"));
        exec(
            QStringLiteral("INSERT INTO FORNECEDOR (CDFORNECED, IDTPIJURFORN, NRINSJURFORN, NMRAZSOCFORN) "
                           "VALUES ('F001', 'J', '1', 'Fornecedor Um')"));
    }

    // Calls the import directly, without a server or a session. It writes by default, so a test
    // that expects nothing stored must either pass false or rely on the file being refused.
    batch_import::Result run(const QByteArray& file, bool write = true, const QString& batch = QStringLiteral("A10")) {
        QBuffer in;
        in.setData(file);
        in.open(QIODevice::ReadOnly);
        // The user and the file name given here are the ones the audit test finds again in
        // CTB_AUDITORIA.
        batch_import::Target t{QStringLiteral("01"), batch, QStringLiteral("ana"), QStringLiteral("julho.csv"),
                               nullptr};
        return batch_import::run(db(), t, in, write);
    }

    // The stored lines of A10 as "entry/line doc date account value kind code type", in key order.
    std::string stored(const std::string& batch = "A10") {
        QSqlQuery q(db().db());
        // Dates and amounts go through the dialect, so both engines give the same text: the date
        // as 2026-04-05 and the amount in whole cents, 10,50 as 1050.
        q.exec(
            QStringLiteral("SELECT NRLANCLOTE, NRSEQLANLOTE, NRDOCULOTE, %1, CDCONTCTBL, %2, IDLLOTCOME, CDLLOTCOME, "
                           "IDTPLANCLOTE, DSHISTLOTE FROM LANCLOTE WHERE CDEMPRESA = '01' AND CDLOTE = '%3' "
                           "ORDER BY NRLANCLOTE, NRSEQLANLOTE")
                .arg(db().dialect().dateText(QStringLiteral("DTLANCLOTE")),
                     db().dialect().cents(QStringLiteral("VRLANCLOTE")), QString::fromStdString(batch)));
        std::string out;
        while (q.next()) {
            QStringList f;
            for (int i = 0; i < 10; ++i) f << q.value(i).toString();
            // The first field is joined with a slash and the rest with spaces. An empty field
            // still leaves its space, so a line without kind and code shows three spaces before
            // the type.
            out += (f[0] + QLatin1Char('/') + f.mid(1).join(QLatin1Char(' '))).toStdString() + "\n";
        }
        return out;
    }

    // One "line: reason" per problem in the order the import gives them, so a comparison with the
    // whole text also proves that there are no others.
    static std::string problems(const batch_import::Result& r) {
        std::string out;
        for (const auto& p : r.problems) out += std::to_string(p.line) + ": " + p.reason.toStdString() + "\n";
        return out;
    }
};

constexpr const char* kHeader = "Documento;Data do Lançamento;Conta Contábil;Hist.;Nome do Histórico;Valor\n";

TEST_P(BatchImportTest, LinesGroupIntoEntriesNumberedByTheServer) {
    // By document and date, wherever the lines stand in the file; the history text comes from
    // the standard history when the file has none.
    const QByteArray file = QByteArray(kHeader) +
                            "NF-1;05/04/2026;1.1.01.001.0001;0001;Aluguel;10,50\n"
                            "NF-2;2026-04-06;1.1.01.001.0001;0007;;-3,00\n"
                            "NF-1;05/04/2026;9.9.99.999.9999;0001;Aluguel pago;-10,50\n"
                            "NF-1;06/04/2026;9.9.99.999.9999;0001;Outra data;1.000,00\n"
                            "NF-2;2026-04-06;9.9.99.999.9999;0007;x;3\n"
                            "NF-1;06/04/2026;1.1.01.001.0001;0001;Outra data;-1000\n";
    const auto r = run(file);
    ASSERT_TRUE(r.imported) << problems(r);
    EXPECT_EQ(r.entries, 3);
    EXPECT_EQ(r.lines, 6);
    // In cents, each side summed apart: 10,50 + 3,00 + 1.000,00 is 1013,50, or 101350.
    EXPECT_EQ(r.debit, 101350);
    EXPECT_EQ(r.credit, 101350);
    // Entries are numbered by first appearance: NF-1 of the 5th, NF-2, then NF-1 of the 6th, which
    // the date alone keeps apart. Lines are numbered within their entry in file order. The empty
    // history of the first NF-2 line is filled from code 0007.
    EXPECT_EQ(stored(),
              "000001/00001 NF-1 2026-04-05 1.1.01.001.0001 1050   I Aluguel\n"
              "000001/00002 NF-1 2026-04-05 9.9.99.999.9999 -1050   I Aluguel pago\n"
              "000002/00001 NF-2 2026-04-06 1.1.01.001.0001 -300   I Recebimento de cliente\n"
              "000002/00002 NF-2 2026-04-06 9.9.99.999.9999 300   I x\n"
              "000003/00001 NF-1 2026-04-06 9.9.99.999.9999 100000   I Outra data\n"
              "000003/00002 NF-1 2026-04-06 1.1.01.001.0001 -100000   I Outra data\n");
    // The import leaves the batch's status at D.
    EXPECT_EQ(scalar(QStringLiteral("SELECT IDLOTE FROM CAPALOTE WHERE CDEMPRESA = '01' AND CDLOTE = 'A10'")), "D");

    // An entry column groups by itself; numbers go on after the batch's own (0001 holds 000007);
    // debit and credit columns, the reduced code, commas, Windows-1252 text and a commercial
    // code for the account's kind.
    const QByteArray cp1252 =
        "Lan\xE7"
        "amento,Data do Lan\xE7"
        "amento,C\xF3"
        "d. Reduzido,Hist.,Nome do Hist\xF3"
        "rico,"
        "D\xE9"
        "bito,Cr\xE9"
        "dito,Id. ,C\xF3"
        "d. Comerc.\n"
        "A,10/01/2026,201,0001,Servi\xE7"
        "o,\"1,25\",,F,F001\n"
        "A,10/01/2026,999,0001,Servi\xE7"
        "o,,\"1,25\",,\n";
    // The literal above is cut after the accented bytes because a hex escape takes in every hex
    // digit that follows: in one piece, \xE7 and the next "a" would be read as a single number.
    const auto r2 = run(cp1252, true, QStringLiteral("0001"));
    ASSERT_TRUE(r2.imported) << problems(r2);
    const std::string lines = stored("0001");
    // The debit of 1,25 is stored as -125 and the credit as 125: debits are negative. Account 201
    // became its full code, 10/01 was read day first, and the two spaces after the number are the
    // missing document.
    EXPECT_NE(lines.find("000008/00001  2026-01-10 2.1.01.001.0001 -125 F F001 I Serviço\n"), std::string::npos)
        << lines;
    EXPECT_NE(lines.find("000008/00002  2026-01-10 9.9.99.999.9999 125   I Serviço\n"), std::string::npos) << lines;
}

// Each problem with its file line and its reason; nothing of the file is written.
TEST_P(BatchImportTest, EveryProblemIsListedWithItsLineAndNothingIsWritten) {
    const struct {
        const char* name;
        QByteArray file;
        int line;
        const char* reason;
    } cases[] = {
        {"empty", "", 0, "O arquivo está vazio."},
        {"header only", kHeader, 0, "só tem o cabeçalho"},
        {"unknown column", "Documento;Cor;Valor\n", 1, "Coluna desconhecida: \"Cor\"."},
        {"duplicate column", "Valor;Documento;VRLANCLOTE\n", 1, "Coluna repetida: \"VRLANCLOTE\"."},
        {"fewer fields", QByteArray(kHeader) + "NF;05/04/2026;1.1.01.001.0001;0001;x\n", 2,
         "A linha tem 5 campo(s) e o cabeçalho tem 6."},
        {"more fields", QByteArray(kHeader) + "NF;05/04/2026;1.1.01.001.0001;0001;x;1;2\n", 2, "7 campo(s)"},
        {"open quote", QByteArray(kHeader) + "NF;05/04/2026;1.1.01.001.0001;0001;\"x;1\n", 2, "Aspas não fechadas."},
        {"letters", QByteArray(kHeader) + "NF;05/04/2026;1.1.01.001.0001;0001;x;12a\n", 2, "não é um número"},
        {"three decimals", QByteArray(kHeader) + "NF;05/04/2026;1.1.01.001.0001;0001;x;1,234\n", 2,
         "mais de duas casas decimais"},
        {"impossible date", QByteArray(kHeader) + "NF;31/04/2026;1.1.01.001.0001;0001;x;1\n", 2,
         "Data de lançamento deve ser válida"},
        {"outside the period", QByteArray(kHeader) + "NF;05/05/2026;1.1.01.001.0001;0001;x;1\n", 2,
         "dentro do período de capa de lote"},
        {"zero", QByteArray(kHeader) + "NF;05/04/2026;1.1.01.001.0001;0001;x;0,00\n", 2,
         "Lançamento deve ser diferente de zero."},
        {"unknown account", QByteArray(kHeader) + "NF;05/04/2026;7.7;0001;x;1\n", 2,
         "Conta contábil 7.7 não cadastrada."},
        {"synthetic account", QByteArray(kHeader) + "NF;05/04/2026;1;0001;x;1\n", 2, "sintética"},
        {"apportionment needed", QByteArray(kHeader) + "NF;05/04/2026;3.1.01.001.0002;0001;x;1\n", 2, "exige rateio"},
        {"unknown history", QByteArray(kHeader) + "NF;05/04/2026;1.1.01.001.0001;0099;x;1\n", 2,
         "Histórico padrão 0099 não cadastrado."},
        {"commercial code missing",
         "Documento;Data do Lançamento;Conta Contábil;Hist.;Valor\nNF;05/04/2026;2.1.01.001.0001;0001;1\n", 2,
         "Código comercial deve ser informado."},
        {"unknown supplier",
         "Data do Lançamento;Conta Contábil;Hist.;Valor;Cód. Comerc.\n05/04/2026;2.1.01.001.0001;0001;1;F999\n", 2,
         "Fornecedor F999 não cadastrado."},
        {"kind other than the account's",
         "Data do Lançamento;Conta Contábil;Hist.;Valor;Id.;Cód. Comerc.\n05/04/2026;2.1.01.001.0001;0001;1;C;F001\n",
         2, "pede identificação comercial F, não C"},
        {"unbalanced",
         QByteArray(kHeader) +
             "NF;05/04/2026;1.1.01.001.0001;0001;x;1,00\nNF;05/04/2026;9.9.99.999.9999;0001;x;-0,99\n",
         2, "não fecha: a diferença entre débitos e créditos é 0,01 CR"},
        {"not text", QByteArray("Valor\n\x01\x02\x00\xFF", 10), 0, "O arquivo não é um arquivo de texto."},
        {"not UTF-8 after the first block",
         QByteArray(kHeader) + QByteArray(70000, ' ') + "\nNF;05/04/2026;1.1.01.001.0001;0001;\xE7;1\n", 3,
         "não é UTF-8"},
    };
    for (const auto& c : cases) {
        // Asks for writing, so the empty batch checked at the end of the loop comes from the
        // refusal and not from a mere check.
        const auto r = run(c.file);
        EXPECT_FALSE(r.imported) << c.name;
        ASSERT_FALSE(r.problems.empty()) << c.name;
        // One match on both line and reason is enough; the case does not forbid other problems
        // beside it.
        bool found = false;
        for (const auto& p : r.problems)
            found = found || (p.line == c.line && p.reason.contains(QString::fromUtf8(c.reason)));
        EXPECT_TRUE(found) << c.name << ": expected line " << c.line << " \"" << c.reason << "\", got\n" << problems(r);
        EXPECT_EQ(stored(), "") << c.name;
    }
}

TEST_P(BatchImportTest, ProblemsAnywhereKeepTheWholeFileOut) {
    // Thousands of good lines, written in blocks as they come, then one bad line at the end.
    QByteArray file = kHeader;
    for (int i = 1; i <= 3000; ++i)
        file += QStringLiteral(
                    "D%1;05/04/2026;1.1.01.001.0001;0001;x;%1,00\nD%1;05/04/2026;9.9.99.999.9999;0001;x;-%1,00\n")
                    .arg(i)
                    .toUtf8();
    const auto good = run(file, false);
    ASSERT_EQ(good.problemCount, 0) << problems(good);
    EXPECT_EQ(good.entries, 3000);
    EXPECT_EQ(stored(), "") << "a check writes nothing";

    const auto bad = run(file + "Z;05/04/2026;1.1.01.001.0001;0001;x;0\n");
    // The full text is compared, so none of the 6000 good lines may be reported along with the bad
    // one.
    EXPECT_EQ(problems(bad), "6002: Lançamento deve ser diferente de zero.\n");
    // Counts the rows in the table itself: lines already handled when the bad one was reached must
    // not remain.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM LANCLOTE WHERE CDLOTE = 'A10'")), "0");

    // The same file without the bad line goes in whole, so the refused attempt left nothing in its
    // way.
    const auto r = run(file);
    ASSERT_TRUE(r.imported);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM LANCLOTE WHERE CDLOTE = 'A10'")), "6000");
    // Computed here over the same bytes, so the result and the audit must both carry the hash of
    // the file as it was given.
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(file, QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(r.sha256, hash);
    // The audit detail holds the file name, the hash and the counts: 3000 entries and twice as
    // many lines.
    EXPECT_EQ(
        scalar(QStringLiteral(
            "SELECT NMUSUARIO || ' ' || NMMETODO || ' ' || DSCHAVE || ' ' || DSDETALHE FROM CTB_AUDITORIA "
            "WHERE NMMETODO = 'import-batch'")),
        ("ana import-batch 01/A10 arquivo=julho.csv;sha256=" + hash + ";lancamentos=3000;partidas=6000").toStdString());
}

TEST_P(BatchImportTest, OnlyABatchInKeyingFreeOfOtherSessionsTakesAnImport) {
    // The batches below are refused for their own state, so what the file holds plays no part in
    // the expected reasons.
    const QByteArray file = QByteArray(kHeader) + "NF;05/02/2026;1.1.01.001.0001;0001;x;1\n";
    const struct {
        const char* batch;
        const char* reason;
    } cases[] = {{"0002", "status Digitação"}, {"0003", "status Digitação"}, {"0404", "Lote não cadastrado."}};
    for (const auto& c : cases) {
        // Problems in a file come back in the result, but a batch that cannot take an import
        // throws Refusal. An exception of another type is not caught here and fails the test.
        try {
            run(file, false, QString::fromLatin1(c.batch));
            ADD_FAILURE() << c.batch << " accepted";
        } catch (const Refusal& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.reason)))
                << c.batch << ": " << e.message().toStdString();
        }
    }
    // The lock belongs to bruno's session, while the import runs for ana.
    ASSERT_EQ(call(bruno(), "Bloq_CapaLote", R"(["01","A10",false])").result, R"("A10")");
    // A check that would write nothing is refused as well.
    EXPECT_THROW(run(QByteArray(kHeader) + "NF;05/04/2026;1.1.01.001.0001;0001;x;1\n", false), Refusal);
}

// The window's call: the file in base64, checked or imported, problems and totals in the answer;
// the session's own lock on the batch is no obstacle.
TEST_P(BatchImportTest, TheWindowsCallChecksThenImports) {
    // Builds the call's parameters as JSON by hand. Base64 has no quotes or backslashes, so the
    // content needs no escaping.
    const auto params = [](const QByteArray& file, bool import) {
        return "[\"01\",\"A10\",\"abril.csv\",\"" + file.toBase64().toStdString() + "\"," +
               (import ? "true" : "false") + "]";
    };
    ASSERT_EQ(call(ana(), "Bloq_CapaLote", R"(["01","A10",false])").result, R"("A10")");
    const QByteArray bad =
        QByteArray(kHeader) + "NF;05/04/2026;1.1.01.001.0001;0001;x;1\nNF;05/04/2026;7.7;0001;x;-1\n";
    const Reply checked = call(ana(), "ImpLancLote", params(bad, true));
    // The call succeeds even so: problems of the file are part of the answer, not an error of the
    // call.
    ASSERT_TRUE(checked.ok) << checked.body;
    // The 61 characters are the length of the expected start. Totals are in currency units here, 1
    // for 1,00, not in cents, and they include the line whose account is unknown.
    EXPECT_EQ(checked.result.substr(0, 61), R"({"entries":1,"lines":2,"debit":1,"credit":1,"problemCount":1,)");
    EXPECT_NE(checked.result.find(R"("problems":[{"line":3,"reason":"Conta contábil 7.7 não cadastrada."}])"),
              std::string::npos)
        << checked.result;
    EXPECT_NE(checked.result.find(R"("imported":false)"), std::string::npos);
    EXPECT_EQ(stored(), "");

    QByteArray good = bad;
    // The only change is the account of the second line, which makes the file importable.
    good.replace("7.7", "9.9.99.999.9999");
    const Reply onlyChecked = call(ana(), "ImpLancLote", params(good, false));
    EXPECT_NE(onlyChecked.result.find(R"("problemCount":0,"problems":[])"), std::string::npos) << onlyChecked.result;
    // With the last parameter false, a file without problems still writes nothing.
    EXPECT_EQ(stored(), "");
    const Reply imported = call(ana(), "ImpLancLote", params(good, true));
    EXPECT_NE(imported.result.find(R"("imported":true)"), std::string::npos) << imported.body;
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM LANCLOTE WHERE CDLOTE = 'A10'")), "2");
    // The audit names the user of the session that made the call.
    EXPECT_EQ(scalar(QStringLiteral("SELECT NMUSUARIO FROM CTB_AUDITORIA WHERE NMMETODO = 'import-batch'")), "ana");

    // The lock that ana took at the start still holds after her import, so even a check from bruno
    // is refused.
    const Reply other = call(bruno(), "ImpLancLote", params(good, false));
    EXPECT_FALSE(other.ok);
    EXPECT_EQ(other.message, "O lote está bloqueado por outro usuário.");
    // Content that is not base64 must be refused and not decoded in part.
    const Reply notBase64 = call(ana(), "ImpLancLote", R"(["01","A10","x.csv","não é base64!",false])");
    EXPECT_FALSE(notBase64.ok);
}

// A file sent in parts, as the window sends one larger than a request: kept until it is imported
// or given up, visible to its own session only, in order only, gone with its session.
// One session's uploads together stay under the server's limit, whatever it sends.
TEST_P(BatchImportTest, ASessionsUploadsStayUnderTheLimit) {
    ServeOptions o;
    // Port 0 lets the system pick a free one; server.port() gives the real number.
    o.port = 0;
    o.log = nullptr;
    // Room for one part of 2000 bytes but not for two.
    o.maxUploadBytes = 3000;
    OwnServer server(dsn(), o);
    const std::string token = login("ana", "senha-da-ana");
    // Posts to the server with the low limit, at its own port, and returns the raw answer. Both
    // servers work on the same database, so an upload begun elsewhere is known here.
    const auto send = [&](const std::string& method, const std::string& params) {
        RawClient c(server.port());
        EXPECT_TRUE(c.send(RawClient::post(
            "/rpc/CTB12100.rdmCapaLote",
            R"({"jsonrpc":"2.0","id":1,"method":")" + method + R"(","params":)" + params + "}", token)));
        return c.answer(std::chrono::seconds(10));
    };
    // The bytes count as decoded: the base64 text is 2668 characters long, but the answer below is
    // 2000.
    const std::string part = "\"" + QByteArray(2000, 'x').toBase64().toStdString() + "\"";
    const std::string first = call(token, "ImpLancLoteIni", R"(["01","A10","a.csv"])").result;
    const std::string second = call(token, "ImpLancLoteIni", R"(["01","A10","b.csv"])").result;
    EXPECT_NE(send("ImpLancLoteParte", "[" + first + ",0," + part + "]").find("\"result\":2000"), std::string::npos);
    // Each upload gets the part number it expects next, 1 and 0, so the order is no reason to
    // refuse. The second upload is still empty: its 2000 bytes are too many only because those of
    // the first are added to them.
    for (const auto& [id, n] : {std::pair{first, 1}, std::pair{second, 0}}) {
        const std::string answer = send("ImpLancLoteParte", "[" + id + "," + std::to_string(n) + "," + part + "]");
        // The limit is told in whole megabytes, so 3000 bytes appear as 1 MB.
        EXPECT_NE(answer.find("o limite é de 1 MB"), std::string::npos) << answer;
    }
    // The refused parts added nothing to the bytes on record.
    EXPECT_EQ(scalar(QStringLiteral("SELECT SUM(QTBYTES) FROM CTB_IMPORTACAO")), "2000");
}

TEST_P(BatchImportTest, AFileSentInPartsIsCheckedThenImportedOnce) {
    // A login of its own, because this session is logged out at the end of the test.
    const std::string mine = login("ana", "senha-da-ana");
    // The returned id keeps its JSON quotes, so it can be put into later parameters as it is.
    const auto begin = [&](const std::string& token) {
        const Reply r = call(token, "ImpLancLoteIni", R"(["01","A10","abril.csv"])");
        EXPECT_TRUE(r.ok) << r.body;
        return r.result;  // the id, as a JSON text
    };
    const auto part = [&](const std::string& token, const std::string& id, int n, const QByteArray& bytes) {
        return call(token, "ImpLancLoteParte",
                    "[" + id + "," + std::to_string(n) + ",\"" + bytes.toBase64().toStdString() + "\"]");
    };
    // Cut inside a line and inside a multi-byte character: the parts are bytes, read back whole.
    const QByteArray file = QByteArray(kHeader) +
                            "NF-1;05/04/2026;1.1.01.001.0001;0001;Ação;10,50\n"
                            "NF-1;05/04/2026;9.9.99.999.9999;0001;;-10,50\n"
                            "NF-2;06/04/2026;1.1.01.001.0001;0007;;2,00\n"
                            "NF-2;06/04/2026;9.9.99.999.9999;0007;;-2,00\n";
    const qsizetype cut1 = file.indexOf("Ação") + 1, cut2 = file.indexOf("NF-2") + 7;
    const std::string id = begin(mine);
    EXPECT_TRUE(part(mine, id, 0, file.left(cut1)).ok);
    // Part 2 is sent while part 1 is due. The refusal must not spoil the upload: the right part is
    // accepted just after it.
    const Reply skipped = part(mine, id, 2, file.mid(cut1, cut2 - cut1));
    EXPECT_FALSE(skipped.ok);
    EXPECT_EQ(skipped.message, "Parte 2 do arquivo fora de ordem: esperada a parte 1.");
    EXPECT_TRUE(part(mine, id, 1, file.mid(cut1, cut2 - cut1)).ok);
    const Reply last = part(mine, id, 2, file.mid(cut2));
    // The answer to a part is the total received so far, so after the last one it equals the size
    // of the file.
    EXPECT_EQ(last.result, std::to_string(file.size()));

    // Another session sees no such upload.
    const Reply foreign = call(bruno(), "ImpLancLoteFim", "[" + id + ",true]");
    // The id is real, but the other session gets the same answer as for an unknown one.
    EXPECT_FALSE(foreign.ok);
    EXPECT_EQ(foreign.message, "Importação não encontrada: envie o arquivo novamente.");
    // Adding a part is closed to the other session too, even with the number that comes next.
    EXPECT_FALSE(part(bruno(), id, 3, "x").ok);

    // A check keeps the upload, so the same id can be imported afterwards without sending the file
    // again.
    const Reply checked = call(mine, "ImpLancLoteFim", "[" + id + ",false]");
    ASSERT_TRUE(checked.ok) << checked.body;
    // The 67 characters are the length of the expected start; 10,50 + 2,00 gives 12.5 on each
    // side.
    EXPECT_EQ(checked.result.substr(0, 67), R"({"entries":2,"lines":4,"debit":12.5,"credit":12.5,"problemCount":0,)")
        << checked.result;
    const std::string hash = QCryptographicHash::hash(file, QCryptographicHash::Sha256).toHex().toStdString();
    // Equal hashes prove that the parts were joined again byte for byte.
    EXPECT_NE(checked.result.find(R"("sha256":")" + hash), std::string::npos) << checked.result;
    EXPECT_EQ(stored(), "");
    const Reply imported = call(mine, "ImpLancLoteFim", "[" + id + ",true]");
    EXPECT_NE(imported.result.find(R"("imported":true)"), std::string::npos) << imported.body;
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM LANCLOTE WHERE CDLOTE = 'A10'")), "4");
    // The accented history text must come through the parts intact. The other three lines have
    // none and take the standard one.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM LANCLOTE WHERE CDLOTE = 'A10' AND DSHISTLOTE = 'Ação'")),
              "1");
    // Imported, it is gone: a second import of it is refused.
    EXPECT_FALSE(call(mine, "ImpLancLoteFim", "[" + id + ",true]").ok);
    // Still the four lines of the first import.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM LANCLOTE WHERE CDLOTE = 'A10'")), "4");
    // The import also removed the stored parts of its upload.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CTB_IMPORTACAOPARTE")), "0");

    // Given up, or left by a session that ended: nothing stays.
    const std::string dropped = begin(mine);
    EXPECT_TRUE(part(mine, dropped, 0, file).ok);
    EXPECT_TRUE(call(mine, "ImpLancLoteDesc", "[" + dropped + "]").ok);
    // An upload that was given up cannot even be checked.
    EXPECT_FALSE(call(mine, "ImpLancLoteFim", "[" + dropped + ",false]").ok);
    const std::string left = begin(mine);
    EXPECT_TRUE(part(mine, left, 0, file).ok);
    // The one part left belongs to the last upload; the one given up is already gone.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CTB_IMPORTACAOPARTE")), "1");
    ASSERT_TRUE(post("/rpc/session", R"({"jsonrpc":"2.0","id":1,"method":"Logout","params":[]})", mine).ok);
    // Logging out removes both the upload and its parts, though the client did not give it up.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CTB_IMPORTACAO")), "0");
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CTB_IMPORTACAOPARTE")), "0");
}

// The command: problems on standard output, exit status 0 only when imported (or importable).
TEST_P(BatchImportTest, CommandLineChecksImportsAndSurvivesAKill) {
    const QString dbArg = dsnArgument();
    QTemporaryDir dir;
    // The file closes as the function returns, so the command started afterwards reads all of its
    // bytes.
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    };
    // Runs the real program to its end and returns its exit status. The output is copied only for
    // a caller that wants it.
    const auto command = [&](const QString& file, bool check, QByteArray* out = nullptr) {
        std::vector<std::string> args{"import-batch", "--db", dbArg.toStdString(), "--company", "01",
                                      "--batch",      "A10",  file.toStdString()};
        if (check) args.emplace_back("--check");
        ctb::test::ChildProcess p(CTB_SERVER_EXE, args);
        p.waitForFinished(ctb::test::scaled(std::chrono::seconds(120)));
        if (out) *out = QByteArray::fromStdString(p.output());
        return p.exitCode();
    };
    const QString bad = write("bad.csv", QByteArray(kHeader) + "NF;05/04/2026;7.7;0001;x;1\n");
    QByteArray out;
    EXPECT_EQ(command(bad, true, &out), 1);
    // The lone line of 1 does not balance either, yet only the account is reported: an entry with
    // a bad line is not also reported as unbalanced.
    EXPECT_EQ(out.toStdString(), "linha 2: Conta contábil 7.7 não cadastrada.\n");
    const QString good = write("good.csv", QByteArray(kHeader) +
                                               "NF;05/04/2026;1.1.01.001.0001;0001;x;1\n"
                                               "NF;05/04/2026;9.9.99.999.9999;0001;x;-1\n");
    // A check without problems ends with 0 as well; the empty batch below tells it from an import.
    EXPECT_EQ(command(good, true), 0);
    EXPECT_EQ(stored(), "");
    EXPECT_EQ(command(good, false), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM LANCLOTE WHERE CDLOTE = 'A10'")), "2");

    // Killed while it writes a large file, it leaves the batch as it was.
    QByteArray big = kHeader;
    // 400000 lines, enough for the writing to last until the test has noticed it and killed the
    // process.
    for (int i = 1; i <= 200000; ++i)
        big += QStringLiteral(
                   "D%1;05/04/2026;1.1.01.001.0001;0001;x;%1,00\nD%1;05/04/2026;9.9.99.999.9999;0001;x;-%1,00\n")
                   .arg(i)
                   .toUtf8();
    const QString bigFile = write("big.csv", big);
    // Frees the text, which is on disk by now.
    big.clear();
    // Empties SQLite's write-ahead log, so that its growth from here on can be put down to the
    // import.
    if (dsn().engine == Engine::Sqlite) scalar(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    // The starting size of the log, or 0 when there is no such file. It is used for SQLite only.
    const qint64 wal = QFileInfo(dsn().path + QStringLiteral("-wal")).size();
    // Holds the two lines from good.csv, so the final comparison shows that earlier rows survive
    // as well as that no new ones appear.
    const std::string before = stored();
    ctb::test::ChildProcess p(CTB_SERVER_EXE, {"import-batch", "--db", dbArg.toStdString(), "--company", "01",
                                               "--batch", "A10", bigFile.toStdString()});
    bool writing = false;
    // The whole file is checked before the first row is written: on a loaded machine that takes
    // a while, so the wait is bounded by time rather than by a count of looks.
    const auto giveUp = std::chrono::steady_clock::now() + ctb::test::scaled(std::chrono::seconds(150));
    while (!writing && p.running() && std::chrono::steady_clock::now() < giveUp) {
        // A PostgreSQL insert holds a RowExclusiveLock on its table until the transaction ends, so
        // such a lock in another session means that rows are being written. For SQLite the sign is
        // a log grown by more than 4 MiB (4 << 20 bytes).
        writing =
            dsn().engine == Engine::Postgres
                ? scalar(QStringLiteral("SELECT COUNT(*) FROM pg_locks l JOIN pg_class c ON c.oid = l.relation "
                                        "WHERE c.relname = 'lanclote' AND l.mode = 'RowExclusiveLock' AND l.granted "
                                        "AND l.pid <> pg_backend_pid()")) != "0"
                : QFileInfo(dsn().path + QStringLiteral("-wal")).size() > wal + (4 << 20);
        // Pauses between looks, so that the polling does not take processor time from the import
        // it watches.
        if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // An import that had already ended would have committed its rows, and the kill would prove
    // nothing.
    ASSERT_TRUE(p.running()) << "the import ended before it could be killed";
    // SIGKILL cannot be caught, so the process has no chance to roll back or tidy up.
    p.signal(SIGKILL);
    p.waitForFinished(std::chrono::seconds(60));
    // Checked after the kill and the wait, so that a failure here does not leave the import
    // running.
    ASSERT_TRUE(writing);
    if (dsn().engine == Engine::Postgres) {
        // A killed client does not stop its backend at once.
        for (int i = 0; i < 200; ++i) {
            // Ends any other session that has a lock on the table; its open transaction is rolled
            // back. COUNT turns the calls into a single value that scalar can return.
            scalar(
                QStringLiteral("SELECT COUNT(pg_terminate_backend(l.pid)) FROM pg_locks l JOIN pg_class c ON "
                               "c.oid = l.relation WHERE c.relname = 'lanclote' AND l.pid <> pg_backend_pid()"));
            // Once no other session has a lock on the table, the rollback is over and the rows can
            // be compared. The wait is at most 200 rounds of 50 ms, about ten seconds.
            if (scalar(QStringLiteral("SELECT COUNT(*) FROM pg_locks l JOIN pg_class c ON c.oid = l.relation WHERE "
                                      "c.relname = 'lanclote' AND l.pid <> pg_backend_pid()")) == "0")
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // Neither a part of the large file nor a loss of the earlier lines is acceptable.
    EXPECT_EQ(stored(), before);
}

// The demo's example files: the one with problems lists them and writes nothing; the clean one
// goes into the demo's empty batch, which then passes every check of the conference.
TEST_P(BatchImportTest, DemoExampleImportsIntoTheDemoAndPassesTheConference) {
    // A database of its own, so the demo's data does not mix with the fixture's.
    std::unique_ptr<Connection> c = scratchDatabase("demo_import");
    migrate(*c);
    loadDemo(*c, QStringLiteral(CTB_DEMO_DIR));
    // Imports an example file from the demo's folder into its batch 0007, again without a server.
    const auto import = [&](const char* name, bool write) {
        QFile f(QDir(QStringLiteral(CTB_DEMO_DIR)).filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        batch_import::Target t{QStringLiteral("01"), QStringLiteral("0007"), QStringLiteral("demo"),
                               QString::fromLatin1(name), nullptr};
        return batch_import::run(*c, t, f, write);
    };
    // Asks for writing. The clean file later goes into the same batch, and its totals are then
    // checked there.
    const auto bad = import("importacao_junho_com_problemas.csv", true);
    // The list follows the lines of the file. A balance problem belongs to an entry and not to one
    // line, so its text also names the line it is reported at.
    EXPECT_EQ(problems(bad),
              "5: Código comercial deve ser informado.\n"
              "6: Data de lançamento deve estar dentro do período de capa de lote.\n"
              "7: Data de lançamento deve estar dentro do período de capa de lote.\n"
              "8: O lançamento da linha 8 não fecha: a diferença entre débitos e créditos é 27,00 DB.\n"
              "10: Valor \"35,905\" com mais de duas casas decimais na coluna \"Débito\".\n"
              "11: Conta contábil 4.2.04.009.0001 não cadastrada.\n");
    const auto good = import("importacao_junho.csv", true);
    ASSERT_TRUE(good.imported) << problems(good);
    EXPECT_EQ(good.entries, 5);
    EXPECT_EQ(good.lines, 11);
    // In cents, so 7.323,75; the credits must match it for the entries to balance.
    EXPECT_EQ(good.debit, 732375);
    // One read transaction around the evaluation and the reading of its answers, so that all the
    // checks look at the same state of the batch.
    Transaction tx(*c, Transaction::Kind::Read);
    const auto answers = conference::evaluate(*c, QStringLiteral("01"), QStringLiteral("0007"));
    // Goes through the full list, so a check added to kAllChecks is tested here without a change.
    for (const conference::Check check : conference::kAllChecks) {
        const Rows r = parseRows(answers->of(check));
        // The batch's totals come as one row; their difference is the finding.
        if (check == conference::Check::Totals) EXPECT_EQ(r.cell(0, "TOTALGERAL"), "0");
        else EXPECT_EQ(r.size(), 0u) << conference::methodOf(check) << ": " << answers->of(check);
    }
    // Stays after the loop, which still reads from answers.
    tx.commit();
}

// Every test here runs on both engines, which is why the kill test carries a way to detect writing
// for each.
INSTANTIATE_TEST_SUITE_P(Engines, BatchImportTest, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const auto& i) { return engineName(i.param); });

}  // namespace
}  // namespace ctb::server::test
