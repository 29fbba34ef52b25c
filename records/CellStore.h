#pragma once
// Compact row storage of a record set: 16-byte cells, texts up to 15 bytes inline and longer
// ones in a per-store arena, rows in fixed blocks so growing never copies what is stored.
#include <sys/mman.h>
#include <new>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace ctb::detail {

struct Cell {
    enum Kind : uint8_t { Null = 0, Inline = 1, Long = 2, Number = 3, Date = 4, Bool = 5 };
    char b[15];
    uint8_t tag;  // kind in the low 3 bits, inline length above them

    Kind kind() const { return Kind(tag & 7); }
    bool isNull() const { return kind() == Null; }
    void setNull() { std::memset(this, 0, sizeof *this); }
    void setNumber(double v) {
        std::memcpy(b, &v, sizeof v);
        tag = Number;
    }
    double number() const {
        double v;
        std::memcpy(&v, b, sizeof v);
        return v;
    }
    void setDay(int32_t day) {
        std::memcpy(b, &day, sizeof day);
        tag = Date;
    }
    int32_t day() const {
        int32_t v;
        std::memcpy(&v, b, sizeof v);
        return v;
    }
    void setBool(bool v) {
        b[0] = v ? 1 : 0;
        tag = Bool;
    }
    bool flag() const { return b[0] != 0; }
    void setInline(const char* s, size_t n) {  // n <= 15; two overlapping words, no call
        if (n >= 8) {
            uint64_t head, tail;
            std::memcpy(&head, s, 8);
            std::memcpy(&tail, s + n - 8, 8);
            std::memcpy(b, &head, 8);
            std::memcpy(b + n - 8, &tail, 8);
        } else if (n >= 4) {
            uint32_t head, tail;
            std::memcpy(&head, s, 4);
            std::memcpy(&tail, s + n - 4, 4);
            std::memcpy(b, &head, 4);
            std::memcpy(b + n - 4, &tail, 4);
        } else if (n > 0) {
            b[0] = s[0];
            b[n / 2] = s[n / 2];
            b[n - 1] = s[n - 1];
        }
        tag = uint8_t(Inline | (n << 3));
    }
    void setLong(uint32_t block, uint32_t pos, uint32_t len) {
        std::memcpy(b, &block, 4);
        std::memcpy(b + 4, &pos, 4);
        std::memcpy(b + 8, &len, 4);
        tag = Long;
    }
    void longRef(uint32_t& block, uint32_t& pos, uint32_t& len) const {
        std::memcpy(&block, b, 4);
        std::memcpy(&pos, b + 4, 4);
        std::memcpy(&len, b + 8, 4);
    }
};
static_assert(sizeof(Cell) == 16);

constexpr size_t kInlineMax = 15;

// Memory straight from the kernel: zero-filled without a pass over it, and on big stores in
// huge pages, which makes filling a million rows several times cheaper in page faults.
class PageBlock {
public:
    PageBlock() = default;
    PageBlock(size_t bytes, bool huge) : n_(bytes) {
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        if (huge) madvise(p, bytes, MADV_HUGEPAGE);
        p_ = static_cast<char*>(p);
    }
    PageBlock(PageBlock&& o) noexcept : p_(o.p_), n_(o.n_) { o.p_ = nullptr; }
    PageBlock& operator=(PageBlock&& o) noexcept {
        std::swap(p_, o.p_);
        std::swap(n_, o.n_);
        return *this;
    }
    ~PageBlock() {
        if (p_) munmap(p_, n_);
    }
    char* get() const { return p_; }

private:
    char* p_ = nullptr;
    size_t n_ = 0;
};

// Append-only text storage; a replaced text stays until the store is dropped. Several
// threads may fill one arena at once, each through a cursor of its own.
class Arena {
public:
    static constexpr size_t kBlock = 4 << 20;
    struct Cursor {
        uint32_t block = 0;
        char* at = nullptr;
        size_t used = kBlock;  // no block yet
    };
    void put(Cell& c, const char* s, size_t n) { put(c, s, n, own_); }
    void put(Cell& c, const char* s, size_t n, Cursor& cur) {
        if (n <= kInlineMax) {
            c.setInline(s, n);
            return;
        }
        if (n > kBlock / 4) {  // a text of its own size
            char* p;
            const uint32_t b = newBlock(n, p);
            std::memcpy(p, s, n);
            c.setLong(b, 0, uint32_t(n));
            return;
        }
        if (cur.used + n > kBlock) {
            cur.block = newBlock(kBlock, cur.at);
            cur.used = 0;
        }
        std::memcpy(cur.at + cur.used, s, n);
        c.setLong(cur.block, uint32_t(cur.used), uint32_t(n));
        cur.used += n;
    }
    std::string_view get(const Cell& c) const {
        if (c.kind() == Cell::Inline) return {c.b, size_t(c.tag >> 3)};
        if (c.kind() != Cell::Long) return {};
        uint32_t block, pos, len;
        c.longRef(block, pos, len);
        return {blocks_[block].get() + pos, len};
    }

private:
    uint32_t newBlock(size_t bytes, char*& at) {
        if (!mutex_) mutex_ = std::make_unique<std::mutex>();  // moved from
        std::lock_guard<std::mutex> lock(*mutex_);
        blocks_.emplace_back(bytes, bytes == kBlock && !blocks_.empty());
        at = blocks_.back().get();
        return uint32_t(blocks_.size() - 1);
    }
    std::vector<PageBlock> blocks_;
    Cursor own_;
    std::unique_ptr<std::mutex> mutex_ = std::make_unique<std::mutex>();
};

// Rows of cells by row id, in blocks of about 4 MB (a power of two rows each). Stores filled
// apart (one per thread) are joined block by block, without copying: the unused end of a
// joined store's last block is a run of ids that hold no row.
class RowStore {
public:
    explicit RowStore(int fieldCount = 0) : nf_(fieldCount) {
        const size_t rowBytes = sizeof(Cell) * size_t(std::max(nf_, 1));
        while ((size_t(1) << shift_) * rowBytes < (size_t(4) << 20)) ++shift_;
    }
    int fieldCount() const { return nf_; }
    uint32_t size() const { return rows_; }  // one past the last id given (gaps included)
    Cell* row(uint32_t id) { return base(id) + size_t(id & mask()) * size_t(nf_); }
    const Cell* row(uint32_t id) const { return base(id) + size_t(id & mask()) * size_t(nf_); }
    uint32_t add() {  // a row of nulls
        if ((rows_ >> shift_) >= blocks_.size())
            blocks_.emplace_back((size_t(1) << shift_) * sizeof(Cell) * size_t(std::max(nf_, 1)), !blocks_.empty());
        if (runs_.empty() || runs_.back().second != rows_) runs_.push_back({rows_, rows_});
        runs_.back().second = rows_ + 1;
        return rows_++;
    }
    // The rows of `tail` (same fields, texts in this store's arena) after these, in new ids.
    void join(RowStore&& tail) {
        if (tail.rows_ == 0) return;
        const uint32_t first = uint32_t(blocks_.size()) << shift_;
        for (PageBlock& b : tail.blocks_) blocks_.push_back(std::move(b));
        for (const auto& [a, b] : tail.runs_) runs_.push_back({first + a, first + b});
        rows_ = first + tail.rows_;
        tail = RowStore(nf_);
    }
    // Every id that holds a row, in order.
    template <class F>
    void forEachId(F&& f) const {
        for (const auto& [a, b] : runs_)
            for (uint32_t id = a; id < b; ++id) f(id);
    }
    Arena arena;

private:
    uint32_t mask() const { return (uint32_t(1) << shift_) - 1; }
    Cell* base(uint32_t id) const { return reinterpret_cast<Cell*>(blocks_[id >> shift_].get()); }
    int nf_;
    unsigned shift_ = 0;
    uint32_t rows_ = 0;
    std::vector<PageBlock> blocks_;
    std::vector<std::pair<uint32_t, uint32_t>> runs_;  // runs of ids holding rows: [first, end)
};

// Day numbers are Julian days, as QDate counts them.
inline int32_t dayOf(int y, int m, int d) {
    // Fliegel and Van Flandern, valid for the Gregorian calendar
    const int a = (14 - m) / 12;
    const int yy = y + 4800 - a;
    const int mm = m + 12 * a - 3;
    return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

// "YYYY-MM-DD" to a day number; false when it is not a real date.
inline bool parseIsoDay(std::string_view s, int32_t& day) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
    auto dig = [&](size_t i) { return unsigned(s[i] - '0'); };
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (dig(i) > 9) return false;
    const int y = int(dig(0) * 1000 + dig(1) * 100 + dig(2) * 10 + dig(3));
    const int m = int(dig(5) * 10 + dig(6)), d = int(dig(8) * 10 + dig(9));
    if (m < 1 || m > 12 || d < 1) return false;
    static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (d > mdays[m - 1] + (m == 2 && leap ? 1 : 0)) return false;
    day = dayOf(y, m, d);
    return true;
}

// The first `chars` characters of valid UTF-8.
inline std::string_view utf8Cut(std::string_view s, size_t chars) {
    if (s.size() <= chars) return s;
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (n == chars) return s.substr(0, i);
            ++n;
        }
    }
    return s;
}

}  // namespace ctb::detail
