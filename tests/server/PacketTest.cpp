// The packet writer's own text and number writing gives the same text as the general JSON
// writer and the amount formatting, whatever the bytes, and a packet's text is whole after
// the room made ahead for its cells.
#include <gtest/gtest.h>

#include <random>

#include "records/JsonWriter.h"
#include "server/Money.h"
#include "server/Packet.h"

namespace ctb::server::test {
namespace {

std::string written(std::string_view s) {
    std::string out(6 * s.size() + 2, '\0');
    out.resize(size_t(packet::writeString(out.data(), s.data(), s.size()) - out.data()));
    return out;
}

TEST(PacketText, SameAsTheJsonWriter) {
    // The short cases put a character that needs escaping at the eighth byte ("1234567\\") or
    // right after it ("12345678\""). The zero byte needs its length given, as a literal alone
    // would end there.
    std::vector<std::string> cases = {"",
                                      "a",
                                      "Lançamento de teste",
                                      std::string("\0", 1),
                                      "\"",
                                      "\\",
                                      "12345678\"",
                                      "1234567\\",
                                      "abcdefg\x1f",
                                      "\x7f\x80\xff",
                                      "tab\there\nnew line\r\b\f",
                                      "ação \"entre aspas\" ç\\ fim 0123456789"};
    // A fixed seed gives the same strings on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int n = 0; n < 2000; ++n) {  // every byte value in every position of the 8-byte steps
        std::string s(size_t(rng() % 40), '\0');
        // One byte in four is drawn from 0x1e to 0x41, around the 0x20 limit of control characters
        // and including the quote; the others may be any value.
        for (char& c : s) c = char(rng() % 4 == 0 ? rng() % 0x24 + 0x1e : rng() % 256);
        cases.push_back(s);
    }
    for (const auto& s : cases) {
        std::string expected;
        appendJsonString(expected, s);
        ASSERT_EQ(written(s), expected) << "case of " << s.size() << " bytes";
    }
}

TEST(PacketText, AmountsAndIntegersAsBefore) {
    // The smallest int64_t has no positive counterpart in its type, so a writer that simply
    // negates would break on it.
    for (int64_t c : {int64_t(0), int64_t(1), int64_t(-1), int64_t(10), int64_t(-50), int64_t(99), int64_t(100),
                      int64_t(15025), int64_t(-15020), money::kMaxCents, -money::kMaxCents,
                      std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()}) {
        // The longest amount, -92233720368547758.08, takes 21 characters and the longest integer
        // 20, so 26 and 22 bytes hold them.
        std::string expected, out(26, '\0');
        money::appendJson(expected, c);
        out.resize(size_t(packet::writeCents(out.data(), c) - out.data()));
        EXPECT_EQ(out, expected) << c;
        out.assign(22, '\0');
        out.resize(size_t(packet::writeInteger(out.data(), c) - out.data()));
        EXPECT_EQ(out, std::to_string(c));
    }
}

TEST(PacketText, WholeAfterManyRowsAndWhenAbandoned) {
    // Text already present must survive: the writer appends after it, even when the string grows.
    std::string out = "head:";
    {
        PacketWriter p(out, {{"A", "text", 3}, {"V", "number"}, {"D", "date"}});
        for (int i = 0; i < 100000; ++i) {  // past several rounds of growth
            p.beginRow();
            p.utf8("x\"y");
            // Odd rows are negative: row 1 gives -0.01, row 2 gives 0.02. The last row, 99999,
            // gives -999.99 and, being divisible by 3, an empty date written as null.
            p.centsValue(i % 2 ? -i : i);
            p.dateUtf8(i % 3 ? "2026-03-10T00:00" : "");
            p.endRow();
        }
        p.finish();
    }
    EXPECT_EQ(out.rfind("head:{\"fields\":[{\"name\":\"A\",\"type\":\"text\",\"size\":3},", 0), 0u);
    EXPECT_NE(out.find("[\"x\\\"y\",-0.01,\"2026-03-10\"],[\"x\\\"y\",0.02,\"2026-03-10\"],[\"x\\\"y\",-0.03,null]"),
              std::string::npos);
    // A zero byte would be room made ahead that was never filled or cut off.
    EXPECT_EQ(out.find('\0'), std::string::npos);
    EXPECT_TRUE(out.ends_with("[\"x\\\"y\",-999.99,null]]}"));

    std::string abandoned;
    {
        // Neither endRow nor finish is called: the string must end at the last cell written,
        // without closing brackets or leftover room.
        PacketWriter p(abandoned, {{"A", "text", 1}});
        p.beginRow();
        p.utf8("z");
    }
    EXPECT_EQ(abandoned, "{\"fields\":[{\"name\":\"A\",\"type\":\"text\",\"size\":1}],\"rows\":[[\"z\"");
}

}  // namespace
}  // namespace ctb::server::test
