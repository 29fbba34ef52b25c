/*
 * Builds the JSON text of a made-up record set: the field list first, then one array of values per
 * row. The same field definitions are written into the text and given to the record sets that load
 * it. Values carry no names, so the loop has to append them in the order of the field list. One
 * pseudo-random number per row picks most of the values, while the entry and sequence numbers
 * follow the row index.
 */
#pragma once
// A data packet shaped like the entry overview of a big batch, with realistic values.
#include <cstdint>
#include <cstdio>
#include <string>
#include "records/Field.h"
#include "records/JsonWriter.h"

namespace ctb::bench {

inline FieldDefs overviewFields() {
    FieldDefs f{textField("NRLANCLOTE", 6, "Lançamento"),       textField("CDCONTCTBL", 20, "Conta Contábil"),
                dateField("DTLANCLOTE", "Dt. Lanc."),           numberField("VRLANCLOTE", "Valor"),
                textField("DSHISTLOTE", 60, "Histórico"),       textField("CDEMPRESA", 2, {}, true),
                textField("CDHISTPADR", 4, {}, true),           textField("CDLOTE", 20, {}, true),
                textField("NRDOCULOTE", 20, {}, true),          textField("NRSEQLANLOTE", 5, {}, true),
                textField("IDLLOTCOME", 1, {}, true),           textField("NMCONTCTBL", 40, {}, true),
                textField("CDLLOTCOME", 21, {}, true),          textField("IDTPMOVLOTE", 2, "Tipo de Movimento", true),
                textField("IDTPLANCLOTE", 1, "Tipo Lançamento")};
    // Index 8, counted from 0, is NRDOCULOTE; a field put in before it would shift the index.
    f[8].displayWidth = 23;
    return f;
}

// Deterministic: the same rows on every run. The text is reserved with room for a JSON
// parser's padding after it.
inline std::string overviewPacket(int rows) {
    static const char* histories[] = {
        "Pagamento de aluguel referente à competência de março", "Aquisição de mercadorias conforme nota fiscal",
        "Recebimento de duplicata de cliente em atraso",         "Transferência entre contas correntes da matriz",
        "Provisão de férias e encargos sociais do mês",          "Depreciação de máquinas e equipamentos",
        "Serviços de manutenção preventiva das instalações",     "Devolução de compra com crédito de ICMS",
    };
    static const char* accounts[] = {
        "Caixa Geral da Matriz",  "Bancos Conta Movimento", "Fornecedores Nacionais",        "Clientes a Receber",
        "Estoque de Mercadorias", "Despesas com Aluguéis",  "Receita de Vendas de Produtos", "ICMS a Recuperar"};
    static const char* moves[] = {"00", "01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11", "12"};
    static const char* kinds[] = {"M", "I", "T", "F", "S"};
    static const char* commercial[] = {"F", "C", "B", ""};

    JsonWriter w;
    w.beginObject();
    writePacketFields(w, overviewFields());
    std::string s = w.take();
    // For 1,000,000 rows this reserves 240,004,096 bytes, so appending need not reallocate while
    // rows average under 240 bytes.
    s.reserve(size_t(rows) * 240 + 4096);
    s += ",\"rows\":[";
    // The state must not start at zero, because xorshift would then yield nothing but zeros.
    uint64_t x = 88172645463325252ull;
    auto rnd = [&x]() {  // xorshift64
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    char buf[64];
    for (int i = 0; i < rows; ++i) {
        if (i) s += ',';
        const uint64_t r = rnd();
        // Four rows share an entry: rows 0 to 3 get 000001, rows 488 to 491 get 000123.
        const int entry = i / 4 + 1;
        s += '[';
        std::snprintf(buf, sizeof buf, "\"%06d\",", entry % 1000000);
        s += buf;
        std::snprintf(buf, sizeof buf, "\"%d.%d.%02d.%03d.%04d\",", int(r % 5 + 1), int(r / 7 % 3 + 1),
                      int(r / 31 % 20 + 1), int(r / 701 % 200 + 1), int(r / 90001 % 9000 + 1));
        s += buf;
        // Days stop at 28, so the date exists in each month.
        std::snprintf(buf, sizeof buf, "\"2026-%02d-%02d\",", int(r / 3 % 12 + 1), int(r / 37 % 28 + 1));
        s += buf;
        const long cents = long(r / 1009 % 10000000) - 5000000;
        std::snprintf(buf, sizeof buf, "%ld.%02ld,", cents / 100, std::labs(cents % 100));
        s += buf;
        appendJsonString(s, std::string(histories[r / 11 % 8]) + " " + std::to_string(r / 13 % 100000));
        s += ",\"01\",";
        std::snprintf(buf, sizeof buf, "\"%04d\",\"202601\",\"NF-%06d\",\"%05d\",", int(r / 17 % 300 + 1),
                      int(r / 19 % 999999), i % 4 + 1);
        s += buf;
        // One choice in four is the empty string, and the later column that depends on it then
        // becomes null instead of a 14-digit number.
        const char* com = commercial[r / 23 % 4];
        s += '"';
        s += com;
        s += "\",";
        appendJsonString(s, accounts[r / 29 % 8]);
        s += ',';
        if (*com) {
            std::snprintf(buf, sizeof buf, "\"%014llu\",", (unsigned long long)(r / 41 % 100000000000000ull));
            s += buf;
        } else {
            s += "null,";
        }
        s += '"';
        s += moves[r / 43 % 13];
        s += "\",\"";
        s += kinds[r / 47 % 5];
        s += "\"]";
    }
    // Closes the rows array and also the object opened by beginObject(), whose text was taken
    // while still open.
    s += "]}";
    return s;
}

}  // namespace ctb::bench
