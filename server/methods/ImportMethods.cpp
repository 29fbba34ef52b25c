// A batch's entries from a spreadsheet's CSV file, sent by the window: checked, or imported.
#include <QBuffer>

#include "records/JsonWriter.h"
#include "server/BatchImport.h"
#include "server/Errors.h"
#include "server/Money.h"
#include "server/Rpc.h"

namespace ctb::server {
namespace {

// (company, batch, file name, file content in base64, import): the file's summary and
// problems; with import true and no problem, the file is in the batch.
void impLancLote(CallContext& ctx, const Args& a, JsonWriter& w) {
    std::string_view content;
    if (a.element(3).get_string().get(content)) throw BadParams(QStringLiteral("Argumento 4: o conteúdo do arquivo."));
    QByteArray bytes = QByteArray::fromBase64(QByteArray::fromRawData(content.data(), qsizetype(content.size())),
                                              QByteArray::AbortOnBase64DecodingErrors);
    if (bytes.isEmpty() && !content.empty())
        throw BadParams(QStringLiteral("Argumento 4: o conteúdo do arquivo não está em base64."));
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    const batch_import::Target t{a.text(0), a.text(1), ctx.session.user, a.text(2), &ctx.session.id};
    const batch_import::Result r = batch_import::run(ctx.db, t, in, a.boolean(4));
    w.beginObject();
    w.key("entries");
    w.number(r.entries);
    w.key("lines");
    w.number(r.lines);
    w.key("debit");
    std::string amount;
    money::appendJson(amount, r.debit);
    w.raw(amount);
    w.key("credit");
    amount.clear();
    money::appendJson(amount, r.credit);
    w.raw(amount);
    w.key("problemCount");
    w.number(double(r.problemCount));
    w.key("problems");
    w.beginArray();
    for (const auto& p : r.problems) {
        w.beginObject();
        w.key("line");
        w.number(p.line);
        w.key("reason");
        w.string(p.reason);
        w.endObject();
    }
    w.endArray();
    w.key("sha256");
    w.string(r.sha256);
    w.key("imported");
    w.boolean(r.imported);
    w.endObject();
}

}  // namespace

void addImportMethods(MethodTable& t) {
    using A = Arg;
    t["ImpLancLote"] = {{A::Text, A::Text, A::Text, A::Text, A::Boolean}, impLancLote};
}

}  // namespace ctb::server
