#pragma once
#include <QString>
#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include "server/Tables.h"

namespace ctb::server {

// Column names in any case; a name may be looked up as Latin-1 text without making a QString.
// Names are ASCII: their letters are folded here, and Qt's full case folding (the same order)
// runs only for a name with another character.
struct CaseLess {
    using is_transparent = void;
    static int folded(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive); }
    static int folded(const QString& a, QLatin1StringView b) { return a.compare(b, Qt::CaseInsensitive); }
    static int folded(QLatin1StringView a, const QString& b) { return -b.compare(a, Qt::CaseInsensitive); }
    template <class A, class B>
    static int compare(const A& a, const B& b) {
        const qsizetype n = std::min(a.size(), b.size());
        for (qsizetype i = 0; i < n; ++i) {
            char16_t x = char16_t(a[i].unicode()), y = char16_t(b[i].unicode());
            if (x >= 0x80 || y >= 0x80) return folded(a, b);
            if (x != y) {
                if (x >= 'A' && x <= 'Z') x += 32;
                if (y >= 'A' && y <= 'Z') y += 32;
                if (x != y) return int(x) - int(y);
            }
        }
        return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
    }
    bool operator()(const QString& a, const QString& b) const { return compare(a, b) < 0; }
    bool operator()(const QString& a, QLatin1StringView b) const { return compare(a, b) < 0; }
    bool operator()(QLatin1StringView a, const QString& b) const { return compare(a, b) < 0; }
};

// A row's cells by column name, in CaseLess order: the map's interface over one array, since a
// packet holds a hundred thousand rows of a dozen cells and a node per cell was most of its
// memory. An insertion moves the cells after it: no reference into a row outlives one.
class Row {
public:
    using value_type = std::pair<QString, Cell>;
    using iterator = std::vector<value_type>::iterator;
    using const_iterator = std::vector<value_type>::const_iterator;

    iterator begin() { return cells_.begin(); }
    iterator end() { return cells_.end(); }
    const_iterator begin() const { return cells_.begin(); }
    const_iterator end() const { return cells_.end(); }
    size_t size() const { return cells_.size(); }
    bool empty() const { return cells_.empty(); }

    template <class K>
    iterator find(const K& name) {
        const auto it = lowerBound(name);
        return it != cells_.end() && CaseLess::compare(it->first, name) == 0 ? it : cells_.end();
    }
    template <class K>
    const_iterator find(const K& name) const {
        return const_cast<Row*>(this)->find(name);
    }
    template <class K>
    size_t count(const K& name) const {
        return find(name) == end() ? 0 : 1;
    }
    template <class K>
    const Cell& at(const K& name) const {
        const auto it = find(name);
        if (it == end()) throw std::out_of_range("Row::at");
        return it->second;
    }
    Cell& operator[](const QString& name) {
        const auto it = lowerBound(name);
        if (it != cells_.end() && CaseLess::compare(it->first, name) == 0) return it->second;
        return cells_.insert(it, value_type(name, Cell()))->second;
    }
    void insert_or_assign(const QString& name, Cell cell) { (*this)[name] = std::move(cell); }
    void reserve(size_t cells) { cells_.reserve(cells); }

private:
    template <class K>
    iterator lowerBound(const K& name) {
        return std::lower_bound(cells_.begin(), cells_.end(), name,
                                [](const value_type& v, const K& n) { return CaseLess::compare(v.first, n) < 0; });
    }

    std::vector<value_type> cells_;
};

}  // namespace ctb::server
