#pragma once
#include <functional>
#include <vector>
#include "RecordSet.h"

namespace ctb {

// Links grids and data-aware controls to a record set. While disabled, its controls show
// nothing and its state-change event does not fire; enabling fires it when the state seen
// through it changed (inactive while disabled).
class DataSource : public RecordSetObserver {
public:
    explicit DataSource(QString name, RecordSet* dataSet = nullptr);
    ~DataSource() override;

    const QString& name() const { return name_; }
    RecordSet* dataSet() const { return dataSet_; }
    void setDataSet(RecordSet* rs);

    bool enabled() const { return enabled_; }
    void setEnabled(bool on);

    // The record set's state as the controls see it: inactive while disabled.
    RecordSet::State state() const;

    std::function<void(DataSource&)> onStateChange;

    // Controls bound to this source (grids, data-aware texts).
    void addObserver(RecordSetObserver* o);
    void removeObserver(RecordSetObserver* o);

    void recordSetChanged(RecordSet& rs, const RecordSetChange& change) override;
    void recordSetDestroyed(RecordSet& rs) override;

private:
    void checkState();
    void forward(const RecordSetChange& change);
    QString name_;
    RecordSet* dataSet_ = nullptr;
    bool enabled_ = true;
    RecordSet::State lastState_ = RecordSet::State::Inactive;
    std::vector<RecordSetObserver*> observers_;
};

}  // namespace ctb
