/*
 * Keeps a table of typed rows in memory, with a cursor, an edit buffer, a filter and a log of
 * unsent changes. Rows live in a store under a fixed id; `order` lists the ids in sequence, `vis`
 * the subset shown, and the cursor is an index into `vis`. A field assignment needs edit or insert
 * state and goes to the buffer; post() logs the change, copies the buffer to the store and adjusts
 * `vis`. changePacket() writes the log as JSON, after which mergeChangeLog() accepts the changes
 * or cancelUpdates() rolls them back. Events and observers run along the way, and an exception
 * from a before-event stops the operation at that point.
 */
#include "RecordSet.h"
#include <algorithm>
#include <cctype>
#include <stdexcept>
#include "Abandon.h"
#include "CellStore.h"
#include "JsonWriter.h"
#include "PacketReader.h"
#include "RecordFilter.h"

namespace ctb {
using namespace detail;

namespace {

// Writes exactly ten characters and no terminator, so the caller must pass the length along.
// Integer arithmetic only, without a QDate. Day 2451545 gives f = 2452959, e = 9811839, g = 306, h
// = 1532 and so 2000-01-01.
void isoFromDay(int32_t day, char out[10]) {
    // inverse of dayOf (Richards' algorithm)
    const int f = day + 1401 + (((4 * day + 274277) / 146097) * 3) / 4 - 38;
    const int e = 4 * f + 3, g = (e % 1461) / 4, h = 5 * g + 2;
    // The algorithm counts years from March, so January and February must be moved to the next
    // year: for m = 1 the last term is (14 - 1) / 12 = 1, for m = 3 it is 0.
    const int d = (h % 153) / 5 + 1, m = (h / 153 + 2) % 12 + 1, y = e / 1461 - 4716 + (12 + 2 - m) / 12;
    out[0] = char('0' + y / 1000 % 10);
    out[1] = char('0' + y / 100 % 10);
    out[2] = char('0' + y / 10 % 10);
    out[3] = char('0' + y % 10);
    out[4] = '-';
    out[5] = char('0' + m / 10);
    out[6] = char('0' + m % 10);
    out[7] = '-';
    out[8] = char('0' + d / 10);
    out[9] = char('0' + d % 10);
}

// The value owns its text: fromUtf8 decodes the arena's bytes into a new QString. A null cell
// gives a default Value.
Value cellValue(const Cell& c, const Arena& arena) {
    switch (c.kind()) {
    case Cell::Inline:
    case Cell::Long: {
        const std::string_view s = arena.get(c);
        return Value(QString::fromUtf8(s.data(), qsizetype(s.size())));
    }
    case Cell::Number:
        return Value(c.number());
    case Cell::Date:
        return Value(QDate::fromJulianDay(c.day()));
    case Cell::Bool:
        return Value(c.flag());
    default:
        return Value();
    }
}

// Follows the same cases as cellValue, but passes the stored UTF-8 straight to the writer instead
// of building a QString per cell. Dates go out as yyyy-MM-dd text.
void writeCell(JsonWriter& w, const Cell& c, const Arena& arena) {
    switch (c.kind()) {
    case Cell::Inline:
    case Cell::Long:
        w.string(arena.get(c));
        break;
    case Cell::Number:
        w.number(c.number());
        break;
    case Cell::Date: {
        char iso[10];
        isoFromDay(c.day(), iso);
        w.string(std::string_view(iso, 10));
        break;
    }
    case Cell::Bool:
        w.boolean(c.flag());
        break;
    default:
        w.null();
    }
}

// Stores a value in a cell in the field's type; throws RecordSetError when it does not convert.
void storeValue(Cell& c, Arena& arena, const FieldDef& f, const Value& v) {
    // an empty text empties the field; blanks too, except in a text field
    if (v.isNull() ||
        (v.isText() && (f.type == FieldType::Text ? v.toText().isEmpty() : v.toText().trimmed().isEmpty()))) {
        c.setNull();
        return;
    }
    switch (f.type) {
    case FieldType::Text: {
        // The array must outlive the putText call, since the view passed there points into it.
        const QByteArray u = v.toText().toUtf8();
        putText(c, arena, std::string_view(u.constData(), size_t(u.size())), f.size);
        return;
    }
    case FieldType::Number: {
        // Parsed into a local first, so a text that is no number throws with the cell still
        // holding its old value. A boolean becomes 1 or 0.
        double d = 0;
        if (v.isNumber()) d = v.toNumber();
        else if (v.isBool()) d = v.toBool() ? 1 : 0;
        else if (!v.isText() || !parseTypedNumber(v.toText(), d))
            throw RecordSetError(
                QStringLiteral("\"%1\" não é um número válido para o campo %2.").arg(v.toText(), f.name));
        c.setNumber(d);
        return;
    }
    case FieldType::Date: {
        // Only a date or a text is accepted here; a number or a boolean throws, and the cell is
        // written only after the conversion succeeded.
        int32_t day = 0;
        if (v.isDate()) day = int32_t(v.toDate().toJulianDay());
        else if (!v.isText() || !parseTypedDay(v.toText(), day))
            throw RecordSetError(
                QStringLiteral("\"%1\" não é uma data válida para o campo %2.").arg(v.toText(), f.name));
        c.setDay(day);
        return;
    }
    case FieldType::Boolean:
        c.setBool(v.toBool());
        return;
    }
}

// Lets locate choose between a byte comparison and the slower Unicode one: in UTF-8 each byte of a
// non-ASCII character is 0x80 or above.
bool asciiOnly(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

// `deleted` and `logOf` are indexed by row id and must grow together with the store; `cur` and
// `insPos` are positions in `vis`. Mixing ids and positions is the easiest mistake to make here,
// as they agree only until a row is hidden, inserted or removed.
struct RecordSet::Impl {
    // None marks an entry whose row was inserted and deleted again. It stays in the log because
    // removing it would shift the indexes held in `logOf`.
    enum Op : uint8_t { None, Inserted, Updated, Deleted };
    struct Change {
        uint32_t row;
        Op op;
        std::vector<Cell> old;  // as loaded: updates and deletes
    };

    RecordSet* q;
    QString name;
    FieldDefs defs;
    State state = State::Inactive;
    RowStore store;
    std::vector<uint32_t> order;   // every stored row, deleted ones kept until merged or cancelled
    std::vector<uint8_t> deleted;  // by row id
    std::vector<uint32_t> vis;     // rows shown: not deleted and passing the filter, in order
    int cur = -1;                  // index in vis
    bool bof = true, eof = true;

    std::vector<Cell> buf;  // the row being edited or inserted
    // Position the pending row takes among the visible ones, from 0 to vis.size(); -1 when nothing
    // is being inserted. `cur` keeps its old value meanwhile, which lets cancel() return to it.
    int insPos = -1;
    bool modified = false;
    const Cell* peek = nullptr;  // row presented to the handlers while a grid reads another row

    std::vector<Change> log;
    // Index of the row's entry in `log`. A row has at most one entry, however often it is edited.
    std::vector<int32_t> logOf;  // by row id, -1 when unchanged
    // Log entries other than None, so it can be smaller than log.size().
    int liveChanges = 0;

    QString filterText;
    Filter filter;
    bool filtered = false;

    std::vector<GetText> getText;
    std::vector<SetText> setText;
    std::vector<Validate> validate;

    std::vector<RecordSetObserver*> observers;
    int disabled = 0;
    State stateAtDisable = State::Inactive;

    Impl(RecordSet* owner, QString n, FieldDefs f)
        : q(owner), name(std::move(n)), defs(std::move(f)), store(int(defs.size())) {
        getText.resize(defs.size());
        setText.resize(defs.size());
        validate.resize(defs.size());
    }

    int nf() const { return int(defs.size()); }
    bool editing() const { return state == State::Edit || state == State::Insert; }

    // Events raised while controls are disabled are dropped, not queued; enableControls makes up
    // for them with a Reset.
    void notify(RecordSetChange::Kind kind, int row = -1, int field = -1) {
        if (disabled > 0) return;
        const RecordSetChange change{kind, row, field};
        // Observers may add or remove themselves during the call, so the loop runs over a copy.
        // The lookup in the live list skips those removed meanwhile, which may already be
        // destroyed.
        const auto copy = observers;
        for (RecordSetObserver* o : copy)
            if (std::find(observers.begin(), observers.end(), o) != observers.end()) o->recordSetChanged(*q, change);
    }
    void setState(State s) {
        if (state == s) return;
        state = s;
        notify(RecordSetChange::StateChanged);
    }
    void fire(const Event& e) {
        if (e) e(*q);
    }
    void requireActive() const {
        if (state == State::Inactive) throw std::logic_error("record set " + name.toStdString() + " is not active");
    }

    // Source of all FieldRef reads: the row lent to a display handler first, then the edit buffer,
    // then the stored row under the cursor. Null when there is no row.
    const Cell* current() const {
        if (peek) return peek;
        if (editing()) return buf.data();
        if (cur >= 0 && cur < int(vis.size())) return store.row(vis[size_t(cur)]);
        return nullptr;
    }
    // Grid position to cells: a pending insertion holds its position.
    // The row being edited or inserted reads as its record holds it, unsaved values included.
    const Cell* cellsAt(int index) const {
        if (state == State::Edit && index == cur) return buf.data();
        if (state == State::Insert) {
            if (index == insPos) return buf.data();
            // Rows after the pending one are shown one place lower than they stand in `vis`: with
            // insPos 2, position 2 is the buffer and position 3 is vis[2].
            if (index > insPos) --index;
        }
        if (index < 0 || index >= int(vis.size())) return nullptr;
        return store.row(vis[size_t(index)]);
    }

    bool passes(uint32_t id) const { return !filtered || filter.passes(store.row(id), store.arena); }
    bool visibleRow(uint32_t id) const { return !deleted[id] && passes(id); }

    // Rebuilds the visible rows; the cursor stays on `keep` when it is still shown, otherwise it
    // goes to the nearest following visible row, otherwise to the last.
    void rebuild(int64_t keep) {
        vis.clear();
        // Number of visible rows before `keep`, and so the position of the next visible row if
        // `keep` itself is hidden. With order 10, 11, 12 and 11 filtered out, it is 1, where 12
        // ends up.
        size_t following = SIZE_MAX;
        int found = -1;
        for (uint32_t id : order) {
            if (int64_t(id) == keep) following = vis.size();
            if (!visibleRow(id)) continue;
            if (int64_t(id) == keep) found = int(vis.size());
            vis.push_back(id);
        }
        if (vis.empty()) cur = -1;
        else if (found >= 0) cur = found;
        else if (following < vis.size()) cur = int(following);
        else if (keep >= 0 && following != SIZE_MAX) cur = int(vis.size()) - 1;
        else cur = 0;
        // The first row counts as the beginning here even without an attempt to move before it,
        // while eof is set only when nothing is shown.
        bof = cur <= 0;
        eof = vis.empty();
    }
    // Signed 64-bit, so that -1 for no row cannot equal any 32-bit id.
    int64_t currentId() const { return cur >= 0 && cur < int(vis.size()) ? int64_t(vis[size_t(cur)]) : -1; }

    // Discards rows, log and edit buffer together, since ids and log indexes refer to the old
    // store. It leaves `state` alone and notifies nobody: the caller must set a state that fits
    // the empty buffer.
    void resetRows(RowStore fresh) {
        store = std::move(fresh);
        order.clear();
        order.reserve(store.size());
        store.forEachId([this](uint32_t id) { order.push_back(id); });
        deleted.assign(store.size(), 0);
        logOf.assign(store.size(), -1);
        log.clear();
        liveChanges = 0;
        buf.clear();
        modified = false;
        insPos = -1;
        // Must come last, because visibleRow reads `deleted`, which has to match the new store by
        // then.
        rebuild(-1);
    }
    // The new row is in neither `order` nor `vis` yet; post() places it.
    uint32_t addRow() {
        const uint32_t id = store.add();
        deleted.push_back(0);
        logOf.push_back(-1);
        return id;
    }
    // Folds repeated changes to a row into one entry. For an update or delete it must run before
    // the stored row is overwritten, because it copies the old values from there.
    void logChange(uint32_t id, Op op) {
        if (logOf[id] >= 0) {
            Change& c = log[size_t(logOf[id])];
            if (op == Deleted) {
                if (c.op == Inserted) {  // inserted and deleted before sending: nothing to send
                    c.op = None;
                    --liveChanges;
                    // The id also leaves `order`, so nothing reaches the row any more, although
                    // its cells remain in the store.
                    logOf[id] = -1;
                    order.erase(std::find(order.begin(), order.end(), id));
                    return;
                }
                // An earlier update turns into a delete that keeps the values as first loaded, not
                // those of the update.
                c.op = Deleted;
            }
            deleted[id] = op == Deleted;
            return;  // an insert stays an insert, an update keeps its loaded values
        }
        Change c{id, op, {}};
        if (op != Inserted) c.old.assign(store.row(id), store.row(id) + nf());
        logOf[id] = int32_t(log.size());
        log.push_back(std::move(c));
        ++liveChanges;
        if (op == Deleted) deleted[id] = 1;
    }

    // Leaves edit or insert state before a move: saves a changed row, drops an untouched one.
    void checkBrowseMode() {
        if (!editing()) return;
        if (modified) q->post();
        else q->cancel();
    }

    // beforeScroll fires before anything changes, so an exception from it leaves cursor and flags
    // as they were. The caller passes a valid target, or -1 when no row is shown.
    void moveTo(int target, bool atBof, bool atEof) {
        fire(q->beforeScroll);
        cur = target;
        bof = atBof;
        eof = atEof;
        notify(RecordSetChange::CursorMoved, cur);
        fire(q->afterScroll);
    }

    // The only way a field value gets into the edit buffer, for setValue, setText without a
    // handler, and clear.
    void assign(int index, const Value& v) {
        if (!editing())
            throw std::logic_error("field " + defs[size_t(index)].name.toStdString() + " of " + name.toStdString() +
                                   " assigned outside edit or insert state");
        Cell& cell = buf[size_t(index)];
        // The validator reads the new value through the FieldRef, so it has to be in the buffer
        // before the check; this copy puts the old one back if the validator throws.
        const Cell before = cell;
        storeValue(cell, store.arena, defs[size_t(index)], v);
        if (validate[size_t(index)]) {
            try {
                validate[size_t(index)](FieldRef(q, index));
            } catch (...) {
                cell = before;
                throw;
            }
        }
        // Reached only when conversion and validation passed, so a rejected value does not make
        // the row count as changed.
        modified = true;
        notify(RecordSetChange::FieldChanged, state == State::Insert ? insPos : cur, index);
    }

    void writeRow(JsonWriter& w, const Cell* cells) const {
        w.beginObject();
        for (int f = 0; f < nf(); ++f) {
            const QByteArray n = defs[size_t(f)].name.toUtf8();
            w.key(std::string_view(n.constData(), size_t(n.size())));
            writeCell(w, cells[f], store.arena);
        }
        w.endObject();
    }
    int fieldOrThrow(QStringView field) const {
        const int i = q->fieldIndex(field);
        if (i < 0) throw RecordSetError(QStringLiteral("O campo %1 não existe em %2.").arg(field.toString(), name));
        return i;
    }
};

// ---- FieldRef ---------------------------------------------------------------------------------

const FieldDef& FieldRef::def() const { return rs_->d->defs.at(size_t(index_)); }

// Without a current row a field reads as null rather than failing; value() likewise gives an empty
// Value.
bool FieldRef::isNull() const {
    const Cell* c = rs_->d->current();
    return !c || c[index_].isNull();
}
Value FieldRef::value() const {
    const Cell* c = rs_->d->current();
    return c ? cellValue(c[index_], rs_->d->store.arena) : Value();
}
QString FieldRef::asString() const { return value().toText(); }
double FieldRef::asNumber() const { return value().toNumber(); }
QDate FieldRef::asDate() const { return value().toDate(); }
bool FieldRef::asBool() const { return value().toBool(); }

void FieldRef::setValue(const Value& v) const { rs_->d->assign(index_, v); }
void FieldRef::setAsString(const QString& text) const { rs_->d->assign(index_, Value(text)); }
void FieldRef::clear() const { rs_->d->assign(index_, Value()); }

// Without a get-text handler both forms are the same: dates dd/mm/yyyy, the rest as text.
QString FieldRef::shownText(bool displayText) const {
    // The handler must read through value() or asString(): displayText() or editText() would lead
    // back to it without end.
    if (const auto& h = rs_->d->getText[size_t(index_)]) return h(*this, displayText);
    const Value v = value();
    if (v.isDate()) return v.toDate().toString(QStringLiteral("dd/MM/yyyy"));
    return v.toText();
}
QString FieldRef::displayText() const { return shownText(true); }
QString FieldRef::editText() const { return shownText(false); }
void FieldRef::setText(const QString& text) const {
    // A handler takes over completely: it must store the value itself, with setValue or
    // setAsString, because calling setText again would re-enter it.
    if (const auto& h = rs_->d->setText[size_t(index_)]) {
        h(*this, text);
        return;
    }
    setAsString(text);
}

bool FieldRef::readOnly() const { return def().readOnly; }
// Changes only the definition; assign() does not look at this flag, so code can still set the
// field.
void FieldRef::setReadOnly(bool on) const { rs_->d->defs.at(size_t(index_)).readOnly = on; }
QString FieldRef::editMask() const { return def().editMask; }
void FieldRef::setEditMask(const QString& mask) const { rs_->d->defs.at(size_t(index_)).editMask = mask; }

// ---- RecordSet --------------------------------------------------------------------------------

RecordSet::RecordSet(QString name, FieldDefs fields)
    : d(std::make_unique<Impl>(this, std::move(name), std::move(fields))) {}
RecordSet::~RecordSet() {
    // The list is emptied before the calls, so an observer that calls removeObserver from
    // recordSetDestroyed does not disturb this loop.
    const auto observers = std::move(d->observers);
    d->observers.clear();
    for (RecordSetObserver* o : observers) o->recordSetDestroyed(*this);
}

const QString& RecordSet::name() const { return d->name; }
int RecordSet::fieldCount() const { return d->nf(); }
const FieldDef& RecordSet::fieldDef(int index) const { return d->defs.at(size_t(index)); }
// Case is ignored, and the first of several equal names wins. Returns -1 for an unknown name,
// which fieldOrThrow turns into an error.
int RecordSet::fieldIndex(QStringView name) const {
    for (int i = 0; i < d->nf(); ++i)
        if (d->defs[size_t(i)].name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}
FieldRef RecordSet::field(QStringView name) { return FieldRef(this, d->fieldOrThrow(name)); }

RecordSet::State RecordSet::state() const { return d->state; }

void RecordSet::createEmpty() {
    d->fire(beforeOpen);
    d->resetRows(RowStore(d->nf()));
    d->setState(State::Browse);
    d->notify(RecordSetChange::Reset);
    d->fire(afterOpen);
}

// beforeClose still sees the rows. An open edit is dropped without post() or cancel(), and the
// pending changes go with the log.
void RecordSet::close() {
    if (d->state == State::Inactive) return;
    d->fire(beforeClose);
    d->resetRows(RowStore(d->nf()));
    d->setState(State::Inactive);
    d->notify(RecordSetChange::Reset);
    d->fire(afterClose);
}

// Drops rows and pending changes like createEmpty, but the set must be active already and no open
// events fire.
void RecordSet::emptyDataSet() {
    d->requireActive();
    d->resetRows(RowStore(d->nf()));
    d->setState(State::Browse);
    d->notify(RecordSetChange::Reset);
}

void RecordSet::loadPacket(std::string_view json) {
    RowStore fresh(d->nf());
    readPacket(json, d->defs, fresh);  // a bad packet stops here, nothing changed
    d->resetRows(std::move(fresh));
    d->setState(State::Browse);
    d->notify(RecordSetChange::Reset);
    d->fire(afterOpen);
    d->fire(afterScroll);
}

std::unique_ptr<RecordSet> RecordSet::fromPacket(QString name, std::string_view json) {
    // The packet is read twice: first for the field definitions the constructor needs, then for
    // the rows.
    auto rs = std::make_unique<RecordSet>(std::move(name), readPacketFields(json));
    rs->loadPacket(json);
    return rs;
}

// Contains what is shown: rows that are deleted or filtered out are missing, and a row being
// edited appears with its stored values, not those in the buffer.
std::string RecordSet::toPacket() const {
    JsonWriter w;
    // A rough guess of 12 bytes per cell to save reallocations: 100 rows of 5 fields reserve 6064
    // bytes. A wrong guess costs only time.
    w.reserve(64 + d->vis.size() * size_t(d->nf()) * 12);
    w.beginObject();
    writePacketFields(w, d->defs);
    w.key("rows");
    w.beginArray();
    for (uint32_t id : d->vis) {
        const Cell* cells = d->store.row(id);
        w.beginArray();
        for (int f = 0; f < d->nf(); ++f) writeCell(w, cells[f], d->store.arena);
        w.endArray();
    }
    w.endArray();
    w.endObject();
    return w.take();
}

int RecordSet::recordCount() const { return int(d->vis.size()); }
int RecordSet::recNo() const { return currentIndex() + 1; }
bool RecordSet::bof() const { return d->bof; }
bool RecordSet::eof() const { return d->eof; }
int RecordSet::currentIndex() const { return d->state == State::Insert ? d->insPos : d->cur; }

void RecordSet::first() {
    d->requireActive();
    d->checkBrowseMode();
    d->moveTo(d->vis.empty() ? -1 : 0, true, d->vis.empty());
}
void RecordSet::last() {
    d->requireActive();
    d->checkBrowseMode();
    // With no rows the size minus one gives -1, the cursor's value for an empty set.
    d->moveTo(int(d->vis.size()) - 1, d->vis.empty(), true);
}
void RecordSet::next() { moveBy(1); }
void RecordSet::prior() { moveBy(-1); }
void RecordSet::moveBy(int distance) {
    d->requireActive();
    d->checkBrowseMode();
    if (distance == 0 || (distance > 0 && d->eof) || (distance < 0 && d->bof) || d->vis.empty()) return;
    // 64-bit, so that a very large distance cannot overflow when added to the cursor.
    const int64_t target = int64_t(d->cur) + distance;
    const int n = int(d->vis.size());
    // bof and eof are set by trying to go past an end, not by reaching it. With 3 rows, next()
    // from row 1 goes to row 2 with eof false, and one more stays on 2 with eof true; a loop until
    // eof therefore handles the last row too.
    d->moveTo(int(std::clamp<int64_t>(target, 0, n - 1)), target < 0, target >= n);
}
void RecordSet::setRecNo(int recNo) {
    d->requireActive();
    d->checkBrowseMode();
    if (d->vis.empty()) return;
    // Record numbers start at 1 and are clamped: with 5 rows, 0 goes to the first and 99 to the
    // last.
    const int target = std::clamp(recNo - 1, 0, int(d->vis.size()) - 1);
    if (target == d->cur) return;
    d->moveTo(target, false, false);
}

Value RecordSet::valueAt(int visibleIndex, int field) const {
    const Cell* c = d->cellsAt(visibleIndex);
    if (!c || field < 0 || field >= d->nf()) return {};
    return cellValue(c[field], d->store.arena);
}
QString RecordSet::displayTextAt(int visibleIndex, int field) {
    const Cell* c = d->cellsAt(visibleIndex);
    if (!c || field < 0 || field >= d->nf()) return {};
    // Restores the previous `peek` even when the handler throws; otherwise later field reads would
    // stay on this row. Saving the old pointer also allows a handler to ask for another row's
    // text.
    struct Peek {
        Impl* d;
        const Cell* saved;
        ~Peek() { d->peek = saved; }
    } restore{d.get(), d->peek};
    d->peek = c;
    return FieldRef(this, field).displayText();
}

void RecordSet::append() { startInsert(true); }

void RecordSet::insert() { startInsert(false); }

// The new row stands after the last visible row or before the current one; the position is
// taken after the before-events, which may move the cursor.
void RecordSet::startInsert(bool atEnd) {
    d->requireActive();
    d->checkBrowseMode();
    d->fire(beforeInsert);
    d->fire(beforeScroll);
    // On an empty set `cur` is -1, so insert() falls back to position 0.
    d->insPos = atEnd ? int(d->vis.size()) : (d->cur < 0 ? 0 : d->cur);
    d->buf.assign(size_t(d->nf()), Cell{});
    for (Cell& c : d->buf) c.setNull();
    // Set directly, not through setState, so StateChanged goes out only after onNewRecord has
    // filled in its defaults. The handler needs insert state already, or assign() would throw.
    d->state = State::Insert;
    try {
        d->fire(onNewRecord);
    } catch (...) {
        d->state = State::Browse;
        d->buf.clear();
        d->insPos = -1;
        throw;
    }
    // Cleared after onNewRecord, so defaults alone do not count as a change: moving away from an
    // untouched new row cancels it instead of saving it.
    d->modified = false;
    d->notify(RecordSetChange::RowInserted, d->insPos);
    d->notify(RecordSetChange::StateChanged);
    d->fire(afterInsert);
    d->fire(afterScroll);
}

void RecordSet::edit() {
    d->requireActive();
    if (d->editing()) return;
    if (d->vis.empty()) {
        insert();
        return;
    }
    d->fire(beforeEdit);
    // Copied after beforeEdit, since that handler may move the cursor.
    const Cell* row = d->store.row(d->vis[size_t(d->cur)]);
    d->buf.assign(row, row + d->nf());
    d->modified = false;
    d->setState(State::Edit);
    d->fire(afterEdit);
}

void RecordSet::post() {
    if (!d->editing()) return;
    // Sent while the state is still edit or insert, so values that observers assign now are saved
    // with the row.
    d->notify(RecordSetChange::UpdateRecord);
    d->fire(beforePost);
    if (d->state == State::Edit) {
        const uint32_t id = d->vis[size_t(d->cur)];
        // Must precede the copy below, or the log would record the new values as the old ones.
        d->logChange(id, Impl::Updated);
        std::copy(d->buf.begin(), d->buf.end(), d->store.row(id));
        d->buf.clear();
        d->state = State::Browse;
        if (!d->passes(id)) {  // edited out of the filter
            const int was = d->cur;
            // The row leaves only `vis`; it stays in `order` and in the log, so its change is
            // still sent. The next row moves up to the cursor: of 3 rows with the last one gone,
            // min(2, 1) gives 1.
            d->vis.erase(d->vis.begin() + was);
            d->cur = d->vis.empty() ? -1 : std::min(was, int(d->vis.size()) - 1);
            d->notify(RecordSetChange::RowRemoved, was);
        } else {
            d->notify(RecordSetChange::RowChanged, d->cur);
        }
    } else {
        const uint32_t id = d->addRow();
        std::copy(d->buf.begin(), d->buf.end(), d->store.row(id));
        d->buf.clear();
        // A position among visible rows, so `order` is searched for the id shown there. The new
        // row lands directly before it, even when hidden rows stand in between.
        const int pos = d->insPos;
        if (pos < int(d->vis.size()))
            d->order.insert(std::find(d->order.begin(), d->order.end(), d->vis[size_t(pos)]), id);
        else d->order.push_back(id);
        d->logChange(id, Impl::Inserted);
        d->state = State::Browse;
        d->insPos = -1;
        if (d->passes(id)) {
            d->vis.insert(d->vis.begin() + pos, id);
            d->cur = pos;
            // RowChanged is enough, because startInsert already announced the row with
            // RowInserted. For the same reason the branch below must send RowRemoved when the
            // filter rejects it.
            d->notify(RecordSetChange::RowChanged, pos);
        } else {
            d->cur = d->vis.empty() ? -1 : std::min(pos, int(d->vis.size()) - 1);
            d->notify(RecordSetChange::RowRemoved, pos);
        }
    }
    d->bof = d->eof = d->vis.empty();
    d->modified = false;
    d->notify(RecordSetChange::StateChanged);
    d->fire(afterPost);
}

void RecordSet::cancel() {
    if (!d->editing()) return;
    d->fire(beforeCancel);
    const bool inserting = d->state == State::Insert;
    // Read before the reset below, since the notification needs it to undo the earlier
    // RowInserted.
    const int pos = d->insPos;
    d->buf.clear();
    d->modified = false;
    d->insPos = -1;
    d->state = State::Browse;
    if (inserting) d->notify(RecordSetChange::RowRemoved, pos);
    else d->notify(RecordSetChange::RowChanged, d->cur);
    d->notify(RecordSetChange::StateChanged);
    d->fire(afterCancel);
}

void RecordSet::remove() {
    d->requireActive();
    if (d->state == State::Insert) {
        cancel();
        return;
    }
    if (d->vis.empty()) throw RecordSetError(QStringLiteral("Não há registro para excluir em %1.").arg(d->name));
    d->fire(beforeDelete);
    d->fire(beforeScroll);
    const int was = d->cur;
    const uint32_t id = d->vis[size_t(was)];
    // Unsaved edits are dropped before logging, so the delete entry carries stored values. The
    // state is set without a notification, which follows once `vis` and `cur` agree again.
    d->buf.clear();
    d->modified = false;
    d->state = State::Browse;
    d->logChange(id, Impl::Deleted);
    d->vis.erase(d->vis.begin() + was);
    d->cur = d->vis.empty() ? -1 : std::min(was, int(d->vis.size()) - 1);
    d->bof = d->eof = d->vis.empty();
    d->notify(RecordSetChange::RowRemoved, was);
    d->notify(RecordSetChange::StateChanged);
    d->fire(afterDelete);
    d->fire(afterScroll);
}

bool RecordSet::modified() const { return d->editing() && d->modified; }

int RecordSet::changeCount() const { return d->liveChanges; }

// One entry per changed row, in the order of first change. A value edited from 5 to 6 and then 7
// gives old 5 and new 7; both sides carry all fields. An edit not yet posted is not included.
std::string RecordSet::changePacket(const QString& table) const {
    JsonWriter w;
    w.beginObject();
    w.key("table");
    w.string(table);
    w.key("changes");
    w.beginArray();
    for (const Impl::Change& c : d->log) {
        if (c.op == Impl::None) continue;
        w.beginObject();
        w.key("op");
        w.string(std::string_view(c.op == Impl::Inserted ? "insert" : c.op == Impl::Updated ? "update" : "delete"));
        if (c.op != Impl::Inserted) {
            w.key("old");
            d->writeRow(w, c.old.data());
        }
        if (c.op != Impl::Deleted) {
            w.key("new");
            d->writeRow(w, d->store.row(c.row));
        }
        w.endObject();
    }
    w.endArray();
    w.endObject();
    return w.take();
}

// Accepts the pending changes: current values become the base for later ones, and deleted rows
// leave `order` for good. `vis` and the cursor need no update, because deleted rows were already
// out of them.
void RecordSet::mergeChangeLog() {
    if (d->log.empty()) return;
    std::vector<uint32_t> kept;
    kept.reserve(d->order.size());
    for (uint32_t id : d->order)
        if (!d->deleted[id]) kept.push_back(id);
    d->order.swap(kept);
    for (const Impl::Change& c : d->log) d->logOf[c.row] = -1;
    d->log.clear();
    d->liveChanges = 0;
}

void RecordSet::refreshRecord(std::string_view json) {
    if (d->state != State::Browse || d->cur < 0 || !d->log.empty())
        throw RecordSetError(
            QStringLiteral("%1: só a linha atual, salva e sem alterações pendentes, é atualizada.").arg(d->name));
    // The fields come from the answer itself, which may bring fewer or other columns. Unknown
    // names are skipped below, and fields it does not bring keep their values.
    const FieldDefs fields = readPacketFields(json);
    RowStore fresh(int(fields.size()));
    readPacket(json, fields, fresh);
    uint32_t one = 0, rows = 0;
    fresh.forEachId([&](uint32_t id) {
        one = id;
        ++rows;
    });
    if (rows != 1) throw RecordSetError(QStringLiteral("%1: a resposta deve trazer uma linha.").arg(d->name));
    std::vector<std::pair<int, Value>> values;
    for (size_t i = 0; i < fields.size(); ++i) {
        const int f = fieldIndex(fields[i].name);
        if (f >= 0) values.emplace_back(f, cellValue(fresh.row(one)[i], fresh.arena));
    }
    // Converted into a copy first, so that a value that does not fit changes nothing.
    const uint32_t id = d->vis[size_t(d->cur)];
    std::vector<Cell> row(d->store.row(id), d->store.row(id) + d->nf());
    for (const auto& [f, v] : values) storeValue(row[size_t(f)], d->store.arena, d->defs[size_t(f)], v);
    // Written straight to the store without a log entry, so the new values count as loaded ones.
    std::copy(row.begin(), row.end(), d->store.row(id));
    d->notify(RecordSetChange::RowChanged, d->cur);
}

void RecordSet::cancelUpdates() {
    if (d->editing()) cancel();
    if (d->log.empty()) return;
    // Taken after cancel() and before the rollback. If the current row was itself inserted, it is
    // gone from `order` and rebuild() goes to the first row.
    const int64_t keep = d->currentId();
    for (const Impl::Change& c : d->log) {
        d->logOf[c.row] = -1;
        switch (c.op) {
        case Impl::Inserted:
            d->order.erase(std::find(d->order.begin(), d->order.end(), c.row));
            break;
        case Impl::Updated:
        case Impl::Deleted:
            std::copy(c.old.begin(), c.old.end(), d->store.row(c.row));
            d->deleted[c.row] = 0;
            break;
        case Impl::None:
            break;
        }
    }
    d->log.clear();
    d->liveChanges = 0;
    d->rebuild(keep);
    d->notify(RecordSetChange::Reset);
}

void RecordSet::setFilter(const QString& expression) {
    Filter f = parseFilter(expression, d->defs);  // a bad expression changes nothing
    d->filterText = expression;
    d->filter = std::move(f);
    if (d->filtered && d->state != State::Inactive) {
        // May post the open row, which is then tested against the new filter already in place; the
        // cursor's row is therefore read only afterwards.
        d->checkBrowseMode();
        d->rebuild(d->currentId());
        d->notify(RecordSetChange::Reset);
    }
}
const QString& RecordSet::filter() const { return d->filterText; }
void RecordSet::setFiltered(bool on) {
    if (on == d->filtered) return;
    // Runs before the flag changes, so an open row is saved under the old setting. While inactive
    // only the flag is kept, and the rebuild on loading applies it.
    if (d->state != State::Inactive) d->checkBrowseMode();
    const int64_t keep = d->currentId();
    d->filtered = on;
    if (d->state != State::Inactive) {
        d->rebuild(keep);
        d->notify(RecordSetChange::Reset);
    }
}
bool RecordSet::filtered() const { return d->filtered; }

// Searches the visible rows from the first one each time, so repeating a call finds the same row
// again. All fields must match. Without a match the cursor does not move, though an open edit has
// already been saved or cancelled.
bool RecordSet::locate(const QStringList& fields, const QList<Value>& values, LocateOptions opts) {
    d->requireActive();
    if (fields.size() != values.size()) throw std::logic_error("locate: as many values as fields are needed");
    d->checkBrowseMode();
    struct Key {
        int field;
        FieldType type;
        std::string text;  // text fields; lower-cased when case is ignored and it is ASCII
        QString qtext;
        bool ascii = true;
        Cell cell;  // other types: the value as a cell
    };
    std::vector<Key> keys;
    Arena scratch;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        Key k;
        k.field = d->fieldOrThrow(fields[i]);
        k.type = d->defs[size_t(k.field)].type;
        // An empty value for a field that is not text leaves the key null, and it then matches
        // rows whose cell is null.
        k.cell.setNull();
        if (k.type == FieldType::Text) {
            k.qtext = values[i].toText();
            k.text = k.qtext.toStdString();
            k.ascii = asciiOnly(k.text);
            if (opts.caseInsensitive && k.ascii)
                for (char& c : k.text) c = char(std::tolower(static_cast<unsigned char>(c)));
        } else {
            try {
                storeValue(k.cell, scratch, d->defs[size_t(k.field)], values[i]);
            } catch (const RecordSetError&) {
                return false;  // a value that the field cannot hold matches no row
            }
        }
        keys.push_back(std::move(k));
    }
    auto textMatch = [&](const Key& k, std::string_view s) {
        if (!opts.caseInsensitive) {
            // A partial key matches as a prefix: "Sil" finds "Silva" but not the reverse, and an
            // empty key matches any text.
            if (opts.partialKey)
                return s.substr(0, std::min(s.size(), k.text.size())) == k.text && s.size() >= k.text.size();
            return s == k.text;
        }
        if (k.ascii && asciiOnly(s)) {
            // Lengths can be compared at once because lower-casing ASCII does not change them.
            if (opts.partialKey ? s.size() < k.text.size() : s.size() != k.text.size()) return false;
            for (size_t i = 0; i < k.text.size(); ++i)
                if (char(std::tolower(static_cast<unsigned char>(s[i]))) != k.text[i]) return false;
            return true;
        }
        // Either side has non-ASCII letters, where folding single bytes would miss pairs such as
        // "É" and "é".
        const QString t = QString::fromUtf8(s.data(), qsizetype(s.size()));
        if (opts.partialKey) return t.startsWith(k.qtext, Qt::CaseInsensitive);
        return t.compare(k.qtext, Qt::CaseInsensitive) == 0;
    };
    const Arena& arena = d->store.arena;
    for (size_t i = 0; i < d->vis.size(); ++i) {
        const Cell* row = d->store.row(d->vis[i]);
        bool ok = true;
        for (const Key& k : keys) {
            const Cell& c = row[k.field];
            if (k.type == FieldType::Text) ok = textMatch(k, arena.get(c));
            else if (c.kind() != k.cell.kind()) ok = false;
            else if (c.kind() == Cell::Number) ok = c.number() == k.cell.number();
            else if (c.kind() == Cell::Date) ok = c.day() == k.cell.day();
            else if (c.kind() == Cell::Bool) ok = c.flag() == k.cell.flag();
            if (!ok) break;
        }
        if (ok) {
            d->moveTo(int(i), false, false);
            return true;
        }
    }
    return false;
}

// Calls nest; only the outermost one records the state, for enableControls to compare with.
void RecordSet::disableControls() {
    if (d->disabled++ == 0) d->stateAtDisable = d->state;
}
void RecordSet::enableControls() {
    if (d->disabled == 0) return;
    if (--d->disabled > 0) return;
    // One Reset stands for all events dropped meanwhile, and StateChanged follows only if the
    // state differs from the one recorded. Surplus calls return above, so the counter cannot go
    // negative.
    d->notify(RecordSetChange::Reset);
    if (d->state != d->stateAtDisable) d->notify(RecordSetChange::StateChanged);
}
bool RecordSet::controlsDisabled() const { return d->disabled > 0; }

// An empty handler restores the default text, as shownText tests it before the call.
void RecordSet::setGetText(QStringView field, GetText handler) {
    d->getText[size_t(d->fieldOrThrow(field))] = std::move(handler);
}
void RecordSet::setSetText(QStringView field, SetText handler) {
    d->setText[size_t(d->fieldOrThrow(field))] = std::move(handler);
}
void RecordSet::setValidate(QStringView field, Validate handler) {
    d->validate[size_t(d->fieldOrThrow(field))] = std::move(handler);
}

// Observers are not owned; null and repeated ones are ignored, so each is notified once per
// change.
void RecordSet::addObserver(RecordSetObserver* o) {
    if (o && std::find(d->observers.begin(), d->observers.end(), o) == d->observers.end()) d->observers.push_back(o);
}
void RecordSet::removeObserver(RecordSetObserver* o) {
    d->observers.erase(std::remove(d->observers.begin(), d->observers.end(), o), d->observers.end());
}

// Checks that the structures agree without changing them; useful after work on post, remove or the
// log. It compares `vis` with a fresh pass over `order`, so it takes time in proportion to the
// stored rows.
bool RecordSet::valid() const {
    const Impl& m = *d;
    if (m.state == State::Inactive)
        return m.order.empty() && m.vis.empty() && m.cur == -1 && m.log.empty() && m.buf.empty();
    const size_t n = m.store.size();
    if (m.deleted.size() != n || m.logOf.size() != n) return false;
    std::vector<uint8_t> seen(n, 0);
    for (uint32_t id : m.order) {
        if (id >= n || seen[id]) return false;
        seen[id] = 1;
        // A deleted row may remain in `order` only while its delete is pending, since
        // cancelUpdates needs its place to bring it back.
        if (m.deleted[id] && (m.logOf[id] < 0 || m.log[size_t(m.logOf[id])].op != Impl::Deleted)) return false;
    }
    std::vector<uint32_t> expect;
    for (uint32_t id : m.order)
        if (m.visibleRow(id)) expect.push_back(id);
    if (expect != m.vis) return false;
    if (m.vis.empty() ? m.cur != -1 : (m.cur < 0 || m.cur >= int(m.vis.size()))) return false;
    if (m.editing() != (m.buf.size() == size_t(m.nf()))) return false;
    // insPos may equal the number of visible rows, which is where append() puts the new one.
    if (m.state == State::Insert && (m.insPos < 0 || m.insPos > int(m.vis.size()))) return false;
    if (m.state == State::Edit && m.cur < 0) return false;
    int live = 0;
    for (size_t i = 0; i < m.log.size(); ++i) {
        const Impl::Change& c = m.log[i];
        if (c.op == Impl::None) continue;
        ++live;
        // Entry and row must point at each other; a stale index would make logChange alter another
        // row's entry.
        if (c.row >= n || !seen[c.row] || m.logOf[c.row] != int32_t(i)) return false;
        if ((c.op == Impl::Deleted) != bool(m.deleted[c.row])) return false;
        if (c.op != Impl::Inserted && c.old.size() != size_t(m.nf())) return false;
    }
    return live == m.liveChanges;
}

const char* stateName(RecordSet::State s) {
    switch (s) {
    case RecordSet::State::Inactive:
        return "inactive";
    case RecordSet::State::Browse:
        return "browse";
    case RecordSet::State::Edit:
        return "edit";
    case RecordSet::State::Insert:
        return "insert";
    }
    return "inactive";
}

}  // namespace ctb
