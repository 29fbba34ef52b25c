/*
 * Parses a data packet of the shape {"fields":[{"name":...}],"rows":[[...]]} and folds what it
 * reads into one double, so that the work has a result the caller can use. The simdjson function
 * walks the field names and the row cells on demand. The other two, built only under their macros,
 * take a stream of events for the whole text, so their sums also count keys and any other strings.
 * Sums are therefore not equal across libraries.
 */
#pragma once
// Bare parses of a data packet with each JSON library: every value is read, nothing stored.
#include <simdjson.h>
#include <stdexcept>
#include <string>
#ifdef CTB_BENCH_RAPIDJSON
#include <rapidjson/reader.h>
#include <rapidjson/memorystream.h>
#endif
#ifdef CTB_BENCH_NLOHMANN
#include <nlohmann/json.hpp>
#endif

namespace ctb::bench {

// The text must have SIMDJSON_PADDING bytes of capacity after its end.
inline double bareSimdjson(const std::string& json) {
    namespace od = simdjson::ondemand;
    // Kept between calls so that its buffers are reused; it serves one document at a time, so two
    // threads must not call this function together.
    static od::parser parser;
    od::document doc = parser.iterate(simdjson::padded_string_view(json.data(), json.size(), json.capacity()));
    double sum = 0;
    for (auto f : doc["fields"].get_array()) sum += std::string_view(f["name"].get_string()).size();
    for (auto row : doc["rows"].get_array()) {
        for (auto v : row.get_array()) {
            switch (v.type()) {
            case od::json_type::string:
                sum += std::string_view(v.get_string()).size();
                break;
            case od::json_type::number:
                // Integers are converted to double here too, while the event parsers below receive
                // them as integers first.
                sum += double(v.get_double());
                break;
            case od::json_type::boolean:
                sum += bool(v.get_bool());
                break;
            case od::json_type::null:
                sum += v.is_null();
                break;
            default:
                // A cell holds a scalar; a nested array or object ends the parse here.
                throw std::runtime_error("unexpected value");
            }
        }
    }
    return sum;
}

#ifdef CTB_BENCH_RAPIDJSON
struct RapidSum : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, RapidSum> {
    double sum = 0;
    // The comma adds first and then yields true; returning false would stop the reader.
    bool Null() { return ++sum, true; }
    bool Bool(bool b) { return sum += b, true; }
    bool Int(int i) { return sum += i, true; }
    bool Uint(unsigned i) { return sum += i, true; }
    bool Int64(int64_t i) { return sum += double(i), true; }
    bool Uint64(uint64_t i) { return sum += double(i), true; }
    bool Double(double d) { return sum += d, true; }
    bool String(const char*, rapidjson::SizeType n, bool) { return sum += n, true; }
    // Keys count as well: {"name":"AB"} adds 4 + 2 = 6 here, against 2 for the same field in
    // bareSimdjson.
    bool Key(const char*, rapidjson::SizeType n, bool) { return sum += n, true; }
};
inline double bareRapidjson(const std::string& json) {
    rapidjson::Reader reader;
    rapidjson::MemoryStream ms(json.data(), json.size());
    RapidSum h;
    // Full precision makes the reader round each double correctly, instead of its quicker default
    // that may miss the last digits.
    if (!reader.Parse<rapidjson::kParseFullPrecisionFlag>(ms, h)) throw std::runtime_error("rapidjson: parse error");
    return h.sum;
}
#endif

#ifdef CTB_BENCH_NLOHMANN
struct NlohmannSum : nlohmann::json_sax<nlohmann::json> {
    double sum = 0;
    bool null() override { return ++sum, true; }
    bool boolean(bool b) override { return sum += b, true; }
    bool number_integer(number_integer_t i) override { return sum += double(i), true; }
    bool number_unsigned(number_unsigned_t i) override { return sum += double(i), true; }
    bool number_float(number_float_t d, const string_t&) override { return sum += d, true; }
    bool string(string_t& s) override { return sum += double(s.size()), true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t& s) override { return sum += double(s.size()), true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    // Throwing here means bareNlohmann can ignore the result of sax_parse without losing an error.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        throw std::runtime_error(e.what());
    }
};
inline double bareNlohmann(const std::string& json) {
    NlohmannSum h;
    nlohmann::json::sax_parse(json, &h);
    return h.sum;
}
#endif

}  // namespace ctb::bench
