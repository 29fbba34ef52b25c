/*
 * Turns a typed expression such as Valor >= 10 AND Nome <> 'x' into a list of terms and tests rows
 * against them. Parsing resolves names to field positions and literals to typed values once, so
 * testing a row needs only comparisons. Because terms hold positions and not names, a filter must
 * be used on rows laid out like the definitions it was parsed with. Malformed input ends parsing
 * with a RecordSetError.
 */
#include "RecordFilter.h"
#include "Abandon.h"

namespace ctb::detail {

bool parseTypedDay(const QString& text, int32_t& day) {
    const QString t = text.trimmed();
    QString iso;
    // Day-first dates are reordered for parseIsoDay: 25/12/2023 becomes 2023-12-25. Other shapes
    // go to it as typed, apart from the trimmed blanks.
    if (t.size() == 10 && t[2] == QLatin1Char('/') && t[5] == QLatin1Char('/'))
        iso = t.mid(6, 4) + QLatin1Char('-') + t.mid(3, 2) + QLatin1Char('-') + t.mid(0, 2);
    else iso = t;
    const QByteArray u = iso.toLatin1();
    return parseIsoDay(std::string_view(u.constData(), size_t(u.size())), day);
}

// With both marks present, 1.234,56 and 1,234.56 both give 1234.56. A single kind of mark is taken
// as the decimal one, so 1.234 is just over one and 1.234.567 is refused. value is overwritten
// even when the result is false.
bool parseTypedNumber(const QString& text, double& value) {
    QString t = text.trimmed();
    if (t.isEmpty()) return false;
    const qsizetype comma = t.lastIndexOf(QLatin1Char(',')), dot = t.lastIndexOf(QLatin1Char('.'));
    if (comma >= 0 && dot >= 0) {
        // the later mark is the decimal one, the other groups thousands
        const QChar group = comma > dot ? QLatin1Char('.') : QLatin1Char(',');
        t.remove(group);
    }
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    value = t.toDouble(&ok);
    return ok;
}

namespace {

// One-pass parser for terms joined by AND; there is no OR and there are no parentheses. Methods
// read from p_ and leave it after what they consumed, and a failure throws from error(), so no
// partial filter gets out.
class Parser {
public:
    Parser(const QString& e, const FieldDefs& defs) : e_(e), defs_(defs) {}

    Filter run() {
        Filter f;
        ws();
        // A blank expression gives a filter without terms, which passes every row.
        if (p_ == e_.size()) return f;
        for (;;) {
            f.terms.push_back(term());
            ws();
            if (p_ == e_.size()) break;
            if (!keyword(u"AND")) error(QStringLiteral("esperado AND"));
        }
        return f;
    }

private:
    [[noreturn]] void error(const QString& what) const {
        // The position shown counts from 1 and is where reading stopped, so for an unknown field
        // it lies after the name.
        throw RecordSetError(QStringLiteral("Filtro inválido \"%1\" (posição %2): %3.").arg(e_).arg(p_ + 1).arg(what));
    }
    void ws() {
        while (p_ < e_.size() && e_[p_].isSpace()) ++p_;
    }
    bool keyword(std::u16string_view k) {
        const qsizetype n = qsizetype(k.size());
        if (p_ + n > e_.size()) return false;
        if (QStringView(e_).mid(p_, n).compare(QStringView(k.data(), n), Qt::CaseInsensitive) != 0) return false;
        // The word must end here: AND[Nome] is accepted, ANDNome is not.
        if (p_ + n < e_.size() && !e_[p_ + n].isSpace() && e_[p_ + n] != QLatin1Char('[')) return false;
        p_ += n;
        ws();
        return true;
    }
    FilterTerm term() {
        FilterTerm t;
        QString name;
        // Brackets allow names with blanks or punctuation; a bare name ends at the first character
        // that is not a letter, digit or underscore.
        if (p_ < e_.size() && e_[p_] == QLatin1Char('[')) {
            const qsizetype close = e_.indexOf(QLatin1Char(']'), p_);
            if (close < 0) error(QStringLiteral("falta o ]"));
            name = e_.mid(p_ + 1, close - p_ - 1).trimmed();
            p_ = close + 1;
        } else {
            const qsizetype a = p_;
            while (p_ < e_.size() && (e_[p_].isLetterOrNumber() || e_[p_] == QLatin1Char('_'))) ++p_;
            name = e_.mid(a, p_ - a);
        }
        if (name.isEmpty()) error(QStringLiteral("esperado o nome de um campo"));
        for (size_t i = 0; i < defs_.size(); ++i)
            if (defs_[i].name.compare(name, Qt::CaseInsensitive) == 0) t.field = int(i);
        if (t.field < 0) error(QStringLiteral("o campo %1 não existe").arg(name));
        ws();
        t.op = op();
        ws();
        const QString lit = literal();
        const FieldDef& f = defs_[size_t(t.field)];
        t.type = f.type;
        // The field's type decides how the literal is read, not its quoting: '10' and 10 mean the
        // same to a number field.
        switch (f.type) {
        case FieldType::Text:
            // Kept as UTF-8 so that passes can compare it with the stored bytes without converting
            // each row.
            t.text = lit.toStdString();
            break;
        case FieldType::Number:
            if (!parseTypedNumber(lit, t.number)) error(QStringLiteral("\"%1\" não é um número").arg(lit));
            break;
        case FieldType::Date:
            if (!parseTypedDay(lit, t.day)) error(QStringLiteral("\"%1\" não é uma data").arg(lit));
            break;
        case FieldType::Boolean: {
            const QString l = lit.toLower();
            if (l == QLatin1String("true") || l == QLatin1String("s") || l == QLatin1String("1")) t.flag = true;
            else if (l == QLatin1String("false") || l == QLatin1String("n") || l == QLatin1String("0")) t.flag = false;
            else error(QStringLiteral("\"%1\" não é um valor lógico").arg(lit));
            break;
        }
        }
        return t;
    }
    FilterTerm::Op op() {
        auto at = [&](const char* s) {
            const qsizetype n = qsizetype(strlen(s));
            if (e_.mid(p_, n) != QLatin1String(s)) return false;
            p_ += n;
            return true;
        };
        // Two-character operators come first; otherwise <=10 would match < and leave =10 as a
        // malformed value.
        if (at("<>")) return FilterTerm::Ne;
        if (at("<=")) return FilterTerm::Le;
        if (at(">=")) return FilterTerm::Ge;
        if (at("=")) return FilterTerm::Eq;
        if (at("<")) return FilterTerm::Lt;
        if (at(">")) return FilterTerm::Gt;
        error(QStringLiteral("esperado um operador (=, <>, <, >, <=, >=)"));
    }
    // A quoted literal may hold blanks and be empty, and a doubled apostrophe stands for one:
    // 'd''água' gives d'água. An unquoted one runs to the next blank and must have at least one
    // character.
    QString literal() {
        if (p_ < e_.size() && e_[p_] == QLatin1Char('\'')) {
            QString out;
            ++p_;
            for (;;) {
                if (p_ >= e_.size()) error(QStringLiteral("texto sem o apóstrofo final"));
                if (e_[p_] == QLatin1Char('\'')) {
                    if (p_ + 1 < e_.size() && e_[p_ + 1] == QLatin1Char('\'')) {
                        out += QLatin1Char('\'');
                        p_ += 2;
                        continue;
                    }
                    ++p_;
                    return out;
                }
                out += e_[p_++];
            }
        }
        const qsizetype a = p_;
        while (p_ < e_.size() && !e_[p_].isSpace()) {
            // Stops input such as A=1<2 from being taken as the value 1<2.
            if (QStringView(u"'=<>[]").contains(e_[p_])) error(QStringLiteral("valor mal formado"));
            ++p_;
        }
        if (p_ == a) error(QStringLiteral("esperado um valor"));
        return e_.mid(a, p_ - a);
    }

    const QString& e_;
    const FieldDefs& defs_;
    qsizetype p_ = 0;
};

// Both operands must deduce the same T, which is why passes wraps the term's text in a
// string_view.
template <class T>
bool compare(FilterTerm::Op op, const T& a, const T& b) {
    switch (op) {
    case FilterTerm::Eq:
        return a == b;
    case FilterTerm::Ne:
        return a != b;
    case FilterTerm::Lt:
        return a < b;
    case FilterTerm::Gt:
        return a > b;
    case FilterTerm::Le:
        return a <= b;
    case FilterTerm::Ge:
        return a >= b;
    }
    return false;
}

}  // namespace

Filter parseFilter(const QString& expression, const FieldDefs& defs) { return Parser(expression, defs).run(); }

// Terms are joined by AND, so the first one that fails settles the row. The cell's own kind picks
// the comparison, which relies on the cell and the term having the same field type.
bool Filter::passes(const Cell* row, const Arena& arena) const {
    for (const FilterTerm& t : terms) {
        const Cell& c = row[t.field];
        bool ok;
        switch (c.kind()) {
        case Cell::Inline:
        case Cell::Long:
            // UTF-8 byte order is code point order
            ok = compare(t.op, arena.get(c), std::string_view(t.text));
            break;
        case Cell::Number:
            ok = compare(t.op, c.number(), t.number);
            break;
        case Cell::Date:
            ok = compare(t.op, c.day(), t.day);
            break;
        case Cell::Bool:
            ok = compare(t.op, c.flag(), t.flag);
            break;
        default:  // an empty text compares as ''; other empty values pass only <>
            // An empty text cell passes Nome < 'A', since '' sorts first, but an empty number cell
            // fails Valor < 5 and passes Valor <> 5.
            ok = t.type == FieldType::Text ? compare(t.op, std::string_view(), std::string_view(t.text))
                                           : t.op == FilterTerm::Ne;
        }
        if (!ok) return false;
    }
    return true;
}

}  // namespace ctb::detail
