#include "server/Packet.h"

#include "records/JsonWriter.h"
#include "server/Money.h"

namespace ctb::server {

PacketWriter::PacketWriter(std::string& out, std::initializer_list<FieldSpec> fields) : out_(out) {
    out_ += "{\"fields\":[";
    bool first = true;
    for (const auto& f : fields) {
        if (!first) out_ += ',';
        first = false;
        out_ += "{\"name\":\"";
        out_ += f.name;
        out_ += "\",\"type\":\"";
        out_ += f.type;
        out_ += '"';
        if (f.size > 0) {
            out_ += ",\"size\":";
            out_ += std::to_string(f.size);
        }
        out_ += '}';
    }
    out_ += "],\"rows\":[";
}

void PacketWriter::beginRow() {
    if (rows_++ > 0) out_ += ',';
    out_ += '[';
    firstInRow_ = true;
}

void PacketWriter::separate() {
    if (!firstInRow_) out_ += ',';
    firstInRow_ = false;
}

void PacketWriter::text(const QString& value) {
    separate();
    appendJsonString(out_, value.toUtf8().toStdString());
}

void PacketWriter::textOrNull(const QVariant& v) {
    if (v.isNull()) return null();
    separate();
    const QByteArray u = v.toString().toUtf8();
    appendJsonString(out_, std::string_view(u.constData(), size_t(u.size())));
}

void PacketWriter::utf8(std::string_view value) {
    separate();
    appendJsonString(out_, value);
}

void PacketWriter::date(const QVariant& v) {
    if (v.isNull()) return null();
    const QString s = v.toString();
    if (s.isEmpty()) return null();
    separate();
    out_ += '"';
    out_ += s.left(10).toStdString();
    out_ += '"';
}

void PacketWriter::cents(const QVariant& v) {
    if (v.isNull()) return null();
    separate();
    money::appendJson(out_, v.toLongLong());
}

void PacketWriter::integer(const QVariant& v) {
    if (v.isNull()) return null();
    separate();
    out_ += std::to_string(v.toLongLong());
}

void PacketWriter::centsValue(int64_t c) {
    separate();
    money::appendJson(out_, c);
}

void PacketWriter::dateUtf8(std::string_view d) {
    if (d.empty()) return null();
    separate();
    out_ += '"';
    out_ += d.substr(0, 10);
    out_ += '"';
}

void PacketWriter::null() {
    separate();
    out_ += "null";
}

void PacketWriter::endRow() { out_ += ']'; }

void PacketWriter::finish() { out_ += "]}"; }

}  // namespace ctb::server
