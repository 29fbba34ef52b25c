// A batch's entries from a spreadsheet's CSV file, sent by the window: checked, or imported.
#include <QBuffer>
#include <cmath>
#include <malloc.h>

#include "records/JsonWriter.h"
#include "server/BatchImport.h"
#include "server/Errors.h"
#include "server/ImportUpload.h"
#include "server/Money.h"
#include "server/Rpc.h"

namespace ctb::server {
namespace {

// A big file's check leaves hundreds of megabytes free in the allocator's pool of the thread
// that ran it; the next call (the import, on another thread) would add its own on top. Given
// back to the system after each call, the server's peak stays that of one import.
struct GiveBackMemory {
    ~GiveBackMemory() { malloc_trim(0); }
};

void writeSummary(const batch_import::Result& r, JsonWriter& w) {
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

QByteArray fromBase64(const Args& a, size_t i) {
    std::string_view content;
    const QString which = QStringLiteral("Argumento %1: o conteúdo do arquivo").arg(i + 1);
    if (a.element(i).get_string().get(content)) throw BadParams(which + QLatin1Char('.'));
    QByteArray bytes = QByteArray::fromBase64(QByteArray::fromRawData(content.data(), qsizetype(content.size())),
                                              QByteArray::AbortOnBase64DecodingErrors);
    if (bytes.isEmpty() && !content.empty()) throw BadParams(which + QStringLiteral(" não está em base64."));
    return bytes;
}

// (company, batch, file name, file content in base64, import): the file's summary and
// problems; with import true and no problem, the file is in the batch. For files that fit one
// request; larger ones come in parts (below).
void impLancLote(CallContext& ctx, const Args& a, JsonWriter& w) {
    const GiveBackMemory trim;
    QByteArray bytes = fromBase64(a, 3);
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    const batch_import::Target t{a.text(0), a.text(1), ctx.session.user, a.text(2), &ctx.session.id};
    writeSummary(batch_import::run(ctx.db, t, in, a.boolean(4)), w);
}

// (company, batch, file name): the id of a new upload for the parts to come.
void impLancLoteIni(CallContext& ctx, const Args& a, JsonWriter& w) {
    w.string(import_upload::begin(ctx.db, ctx.session, a.text(0), a.text(1), a.text(2)));
}

// (upload, part number from 0, part in base64): the bytes kept so far.
void impLancLoteParte(CallContext& ctx, const Args& a, JsonWriter& w) {
    const double number = a.number(1);
    if (number < 0 || number != std::floor(number) || number > 1e9)
        throw BadParams(QStringLiteral("Argumento 2: o número da parte."));
    w.number(double(
        import_upload::append(ctx.db, ctx.session, a.text(0), int(number), fromBase64(a, 2), ctx.maxUploadBytes)));
}

// (upload, import): as ImpLancLote over the parts kept. Imported, the upload is gone; only
// checked, it stays for the import that may follow.
void impLancLoteFim(CallContext& ctx, const Args& a, JsonWriter& w) {
    const GiveBackMemory trim;
    const import_upload::Upload u = import_upload::find(ctx.db, ctx.session, a.text(0));
    import_upload::Reader in(ctx.db, u);
    const batch_import::Target t{u.company, u.batch, ctx.session.user, u.fileName, &ctx.session.id};
    const batch_import::Result r = batch_import::run(ctx.db, t, in, a.boolean(1));
    if (r.imported) import_upload::drop(ctx.db, ctx.session, u.id);
    writeSummary(r, w);
}

// (upload): given up; its parts go.
void impLancLoteDesc(CallContext& ctx, const Args& a, JsonWriter&) {
    import_upload::drop(ctx.db, ctx.session, a.text(0));
}

}  // namespace

void addImportMethods(MethodTable& t) {
    using A = Arg;
    t["ImpLancLote"] = {{A::Text, A::Text, A::Text, A::Text, A::Boolean}, impLancLote};
    t["ImpLancLoteIni"] = {{A::Text, A::Text, A::Text}, impLancLoteIni};
    t["ImpLancLoteParte"] = {{A::Text, A::Number, A::Text}, impLancLoteParte};
    t["ImpLancLoteFim"] = {{A::Text, A::Boolean}, impLancLoteFim};
    t["ImpLancLoteDesc"] = {{A::Text}, impLancLoteDesc};
}

}  // namespace ctb::server
