#include "server/RpcCall.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace ctb::server {
namespace {

[[noreturn]] void refuse(int code, const QString& message) { throw RequestRefused(400, code, message); }

// The first key that appears twice in one object, anywhere under e. A reader that keeps the
// first or the last of two keys would be free to act on a value nobody checked.
std::optional<std::string_view> repeatedKey(simdjson::dom::element e) {
    simdjson::dom::array a;
    if (!e.get_array().get(a)) {
        for (simdjson::dom::element v : a)
            if (auto k = repeatedKey(v)) return k;
        return std::nullopt;
    }
    simdjson::dom::object o;
    if (e.get_object().get(o)) return std::nullopt;
    thread_local std::vector<std::string_view> keys;
    const size_t base = keys.size();  // the keys of the objects around this one stay below
    struct Unwind {
        size_t base;
        ~Unwind() { keys.resize(base); }
    } unwind{base};
    for (auto field : o) {
        keys.push_back(field.key);
        if (auto k = repeatedKey(field.value)) return k;
    }
    const auto first = keys.begin() + std::ptrdiff_t(base);
    std::sort(first, keys.end());
    const auto twice = std::adjacent_find(first, keys.end());
    if (twice != keys.end()) return *twice;
    return std::nullopt;
}

}  // namespace

void parseCall(simdjson::dom::parser& parser, std::string_view body, RpcCall& into) {
    simdjson::dom::element request;
    if (parser.parse(body.data(), body.size()).get(request) || !request.is_object())
        refuse(rpc_code::ParseError, QStringLiteral("Requisição JSON inválida."));
    simdjson::dom::element idElement;
    if (!request["id"].get(idElement)) into.id = simdjson::minify(idElement);
    if (const auto k = repeatedKey(request))
        refuse(rpc_code::InvalidRequest,
               QStringLiteral("Requisição inválida: a chave \"%1\" aparece duas vezes no mesmo objeto.")
                   .arg(QString::fromUtf8(k->data(), qsizetype(k->size()))));
    std::string_view version;
    if (request["jsonrpc"].get_string().get(version) || version != "2.0")
        refuse(rpc_code::InvalidRequest, QStringLiteral("Requisição inválida: a versão do JSON-RPC deve ser \"2.0\"."));
    std::string_view method;
    if (request["method"].get_string().get(method))
        refuse(rpc_code::InvalidRequest, QStringLiteral("Requisição sem método."));
    into.method = std::string(method);
    simdjson::dom::element p;
    if (request["params"].get(p)) {
        // A call without params has no arguments.
        thread_local simdjson::dom::parser emptyParser;
        into.params = emptyParser.parse(std::string_view("[]")).get_array().value_unsafe();
    } else if (p.get_array().get(into.params)) {
        refuse(rpc_code::InvalidParams, QStringLiteral("Os argumentos devem ser uma lista."));
    }
}

}  // namespace ctb::server
