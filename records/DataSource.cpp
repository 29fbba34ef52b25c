/*
 * Relays the changes of one record set to the observers bound to this source, and lets that link
 * be switched off or moved to another set. The source registers itself as an observer of the set;
 * changes arrive in recordSetChanged() and leave through forward(). checkState() then compares the
 * visible state with lastState_ and calls onStateChange only when the two differ.
 */
#include "DataSource.h"
#include <algorithm>

namespace ctb {

DataSource::DataSource(QString name, RecordSet* dataSet) : name_(std::move(name)) { setDataSet(dataSet); }

DataSource::~DataSource() {
    if (dataSet_) dataSet_->removeObserver(this);
}

void DataSource::setDataSet(RecordSet* rs) {
    if (rs == dataSet_) return;
    if (dataSet_) dataSet_->removeObserver(this);
    dataSet_ = rs;
    if (dataSet_) dataSet_->addObserver(this);
    if (enabled_) forward(RecordSetChange{RecordSetChange::Reset});
    checkState();
}

void DataSource::setEnabled(bool on) {
    if (on == enabled_) return;
    enabled_ = on;
    // the controls show nothing while disabled and everything again when enabled
    forward(RecordSetChange{RecordSetChange::Reset});
    // Disabling over an active set makes the visible state Inactive, so the event fires for that
    // change too.
    checkState();
}

RecordSet::State DataSource::state() const {
    if (!enabled_ || !dataSet_) return RecordSet::State::Inactive;
    return dataSet_->state();
}

void DataSource::addObserver(RecordSetObserver* o) {
    if (o && std::find(observers_.begin(), observers_.end(), o) == observers_.end()) observers_.push_back(o);
}
void DataSource::removeObserver(RecordSetObserver* o) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), o), observers_.end());
}

void DataSource::recordSetChanged(RecordSet& rs, const RecordSetChange& change) {
    if (!enabled_) return;
    forward(change);
    if (change.kind == RecordSetChange::StateChanged || change.kind == RecordSetChange::Reset) checkState();
}

// The set is going away, so the pointer is just dropped, without unregistering from it.
void DataSource::recordSetDestroyed(RecordSet& rs) {
    if (&rs != dataSet_) return;
    dataSet_ = nullptr;
    checkState();
}

void DataSource::checkState() {
    const RecordSet::State now = state();
    if (now == lastState_) return;
    // Stored before the call, so a handler that leads back here does not fire again for the same
    // state.
    lastState_ = now;
    if (onStateChange) onStateChange(*this);
}

void DataSource::forward(const RecordSetChange& change) {
    if (!dataSet_) return;
    // Iterating a copy lets an observer add or remove others during the call; the lookup below
    // skips one already removed.
    const auto copy = observers_;
    for (RecordSetObserver* o : copy)
        if (std::find(observers_.begin(), observers_.end(), o) != observers_.end())
            o->recordSetChanged(*dataSet_, change);
}

}  // namespace ctb
