#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>
#include "Field.h"
#include "Value.h"

namespace ctb {

class RecordSet;

// A handle on one field of a record set, always read from the current row (or from the row
// being edited or inserted). Cheap to copy; valid as long as its record set lives.
class FieldRef {
public:
    FieldRef(RecordSet* rs, int index) : rs_(rs), index_(index) {}

    const FieldDef& def() const;
    const QString& name() const { return def().name; }
    FieldType type() const { return def().type; }
    int index() const { return index_; }
    RecordSet& recordSet() const { return *rs_; }

    bool isNull() const;
    Value value() const;
    QString asString() const;  // text as stored; numbers and dates as Value::toText
    double asNumber() const;   // 0 when null
    QDate asDate() const;      // invalid when null
    bool asBool() const;

    // Assignments need the record set in edit or insert state; a text longer than the field's
    // size is cut to it. Each runs the field's validate handler, then notifies the grids.
    void setValue(const Value& v) const;
    void setAsString(const QString& text) const;  // converted to the field's type
    void clear() const;

    // Display text: the get-text handler when there is one, otherwise the default form
    // (dates dd/mm/yyyy, numbers as typed by the user). editText() is the cell-editor form.
    QString displayText() const;
    QString editText() const;
    // Typed text: the set-text handler when there is one, otherwise the default conversion.
    void setText(const QString& text) const;

    // Field properties the windows change at run time.
    bool readOnly() const;
    void setReadOnly(bool on) const;
    QString editMask() const;
    void setEditMask(const QString& mask) const;

private:
    QString shownText(bool displayText) const;
    RecordSet* rs_;
    int index_;
};

// What the grids bound to a record set are told. Indices are positions among the visible rows
// (0-based); a pending insertion occupies its position while it lasts.
struct RecordSetChange {
    // UpdateRecord: a save is starting; controls write their pending editor text now.
    enum Kind { Reset, RowChanged, RowInserted, RowRemoved, CursorMoved, StateChanged, FieldChanged, UpdateRecord };
    Kind kind;
    int row = -1;
    int field = -1;
};

class RecordSetObserver {
public:
    virtual ~RecordSetObserver() = default;
    virtual void recordSetChanged(RecordSet& rs, const RecordSetChange& change) = 0;
    // The record set is being destroyed: forget it (it calls no observer after this).
    virtual void recordSetDestroyed(RecordSet& rs) {}
};

struct LocateOptions {
    bool caseInsensitive = false;
    bool partialKey = false;
};

// An in-memory table with typed fields, a cursor, the dataset states and events, a change log
// of unsent changes, packets in and out, a filter, locate and refresh suspension.
//
// Actions are exception-safe: an exception from a before-event (the abandon exception or any
// other) leaves the state, the cursor and every value as they were before the action began,
// and passes on to the caller. An exception from an after-event passes on with the action done.
class RecordSet {
public:
    enum class State { Inactive, Browse, Edit, Insert };
    using Event = std::function<void(RecordSet&)>;

    RecordSet(QString name, FieldDefs fields);
    ~RecordSet();
    RecordSet(const RecordSet&) = delete;
    RecordSet& operator=(const RecordSet&) = delete;

    const QString& name() const;

    // Structure.
    int fieldCount() const;
    const FieldDef& fieldDef(int index) const;
    int fieldIndex(QStringView name) const;  // letter case ignored; -1 when absent
    FieldRef field(QStringView name);        // throws RecordSetError naming the field when absent
    FieldRef field(int index) { return FieldRef(this, index); }
    FieldRef operator[](QStringView name) { return field(name); }
    // Field names are ASCII: rs["CDLOTE"] reads as the windows' code does.
    int fieldIndex(const char* name) const { return fieldIndex(QString::fromUtf8(name)); }
    FieldRef field(const char* name) { return field(QString::fromUtf8(name)); }
    FieldRef operator[](const char* name) { return field(name); }

    // Open and close.
    State state() const;
    bool active() const { return state() != State::Inactive; }
    bool editing() const { return state() == State::Edit || state() == State::Insert; }
    void createEmpty();   // active with no rows (CreateDataSet)
    void close();         // inactive; rows and change log dropped
    void emptyDataSet();  // every row removed without logging; stays active
    // Replaces every row with those of a data packet; positioned on the first row, after-open
    // and after-scroll fired. A malformed packet throws RecordSetError naming what is wrong and
    // leaves the record set as it was.
    void loadPacket(std::string_view json);
    // A packet may also bring its own fields: for result sets declared by the server's answer.
    static std::unique_ptr<RecordSet> fromPacket(QString name, std::string_view json);
    // The visible rows as a data packet (the server writes packets with the same code).
    std::string toPacket() const;

    // Cursor over the visible rows (those passing the filter when it is on).
    int recordCount() const;  // stored rows that are visible; a pending insertion not counted
    bool isEmpty() const { return recordCount() == 0 && state() != State::Insert; }
    int recNo() const;  // 1-based position of the current row, 0 when there is none
    bool bof() const;
    bool eof() const;
    void first();
    void last();
    void next();
    void prior();
    void moveBy(int distance);
    void setRecNo(int recNo);
    // Position of the current row among the visible rows, -1 when there is none; during an
    // insertion, the position the new row holds.
    int currentIndex() const;
    // Reads a visible row without moving the cursor (for the grids and the bench).
    Value valueAt(int visibleIndex, int field) const;
    QString displayTextAt(int visibleIndex, int field);

    // Editing. Moving the cursor while editing saves the pending row first (post), as a data
    // grid does; a refused save refuses the move.
    void append();  // new row after the last
    void insert();  // new row before the current one
    void edit();
    void post();
    void cancel();
    void remove();          // Delete: removes the current row
    bool modified() const;  // a field was assigned since edit/insert began

    // Change log: every insert, change and delete since the last merge.
    int changeCount() const;
    bool hasChanges() const { return changeCount() > 0; }
    // {"table":T,"changes":[{"op":"insert","new":{...}},{"op":"update","old":{...},"new":{...}},
    //  {"op":"delete","old":{...}}]}: values by field name, old = as loaded.
    std::string changePacket(const QString& table) const;
    void mergeChangeLog();
    // Takes the values of a one-row data packet into the current row as its stored values (a
    // save's answer: the row as the server keeps it): nothing is logged, no event fires, fields
    // the packet does not name keep theirs. Browse state with no pending change only; a packet
    // that is malformed or holds another number of rows throws RecordSetError, nothing changed.
    void refreshRecord(std::string_view json);
    // Drops every pending change: an edited row returns to its values, an inserted row
    // disappears, a deleted row comes back. A pending edit or insertion is cancelled first.
    void cancelUpdates();

    // Filter: "[F]='text'", "[F]=value", comparisons joined by AND; text quoted with embedded
    // quotes doubled. A malformed expression throws RecordSetError when it is set.
    void setFilter(const QString& expression);
    const QString& filter() const;
    void setFiltered(bool on);
    bool filtered() const;

    // Moves to the first visible row whose fields equal the values (scroll events fire);
    // false and no move when none matches.
    bool locate(const QStringList& fields, const QList<Value>& values, LocateOptions opts = {});
    bool locate(const QString& field, const Value& value, LocateOptions opts = {}) {
        return locate(QStringList{field}, QList<Value>{value}, opts);
    }

    // Suspends the grids' refresh (nested); the last enableControls refreshes them once.
    void disableControls();
    void enableControls();
    bool controlsDisabled() const;

    // Events (one handler each, set by the window that owns the record set).
    Event beforeOpen, afterOpen, beforeClose, afterClose;
    Event beforeInsert, afterInsert, onNewRecord;
    Event beforeEdit, afterEdit;
    Event beforePost, afterPost;
    Event beforeCancel, afterCancel;
    Event beforeDelete, afterDelete;
    Event beforeScroll, afterScroll;

    // Per-field handlers.
    using GetText = std::function<QString(FieldRef field, bool displayText)>;
    using SetText = std::function<void(FieldRef field, const QString& text)>;
    using Validate = std::function<void(FieldRef field)>;
    void setGetText(QStringView field, GetText handler);
    void setSetText(QStringView field, SetText handler);
    void setValidate(QStringView field, Validate handler);

    void addObserver(RecordSetObserver* o);
    void removeObserver(RecordSetObserver* o);

    // Invariant check for tests: cursor within bounds, change log consistent with the rows.
    bool valid() const;

private:
    friend class FieldRef;
    void startInsert(bool atEnd);
    struct Impl;
    std::unique_ptr<Impl> d;
};

const char* stateName(RecordSet::State s);  // "inactive", "browse", "edit", "insert"

}  // namespace ctb
