#pragma once
#include <QString>
#include "platform/base/TfrmRotiGeral.h"

namespace ctb {

class TfrmCapaLote;

// The overview's ordering: the user picks entry number, account or entry date, and the batch
// window reloads its overview in that order. Created anew for each opening.
class TfrmOrdenaLote : public base::TfrmRotiGeral {
public:
    explicit TfrmOrdenaLote(TfrmCapaLote& owner);

    form::RadioGroup* rdgOrdem;
    QString stOrdem;  // the order code sent with the last confirmation

    void sbtConfirmaClick() override;

    // "0" entry number, "1" account, "2" entry date; any index but 0 and 1 orders by date.
    static QString orderCode(int itemIndex);

private:
    TfrmCapaLote& owner_;
};

}  // namespace ctb
