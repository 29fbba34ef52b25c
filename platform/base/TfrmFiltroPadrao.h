#pragma once
#include "ConfirmDialog.h"
#include "platform/net/NetConnection.h"
#include "records/DataSource.h"
#include "records/RecordSet.h"

namespace ctb::base {

// The framework's filter dialog: the group that holds the dialog's own controls and the saved
// option sets beside Confirm and Cancel. An option set is a named copy of
// the values of the controls inside grbFiltroPadrao, kept on the application server per screen
// and per operator (the session's user), so it follows the user to any machine.
class TfrmFiltroPadrao : public ConfirmDialog {
public:
    TfrmFiltroPadrao(QString className, QString caption, QString screenCode, NetConnection& net);
    ~TfrmFiltroPadrao() override;

    form::Control* grbFiltroPadrao;

    // Saved option sets: the name typed in edtDsOpcao, the buttons, the menu with the same
    // commands, and the sets of this screen and operator as last read from the server.
    form::Control* panOpcoes;
    form::Edit* edtDsOpcao;
    form::Button *btfSaveOpc, *btfLoadOpc;
    form::MenuItem *ppmOpcoes, *mnuSalvarOpc, *mnuCarregarOpc, *mnuExcluirOpc;
    RecordSet cdsCarregaOpcoes;
    RecordSet cdsOpcoesSalvas;  // one row per set name, for the pick list
    DataSource dtsOpcoesSalvas{"dtsOpcoesSalvas"};

    // Saves the controls' values under the typed name (replacing a set of that name).
    virtual void btfSaveOpcClick();
    // Lets the user pick a saved set and puts its values back into the controls; true when
    // a set was picked.
    virtual bool btfLoadOpcClick();
    // Removes the set of the typed name.
    virtual void btfDelOpcClick();

    // Reads this screen's sets from the server into cdsCarregaOpcoes.
    void CarregaOpcoes();

    // The value of a control as a set keeps it, and the reverse; false for a control whose
    // kind holds no value.
    static bool optionValue(const form::Control& c, QString& value);
    static void setOptionValue(form::Control& c, const QString& value);

protected:
    // Wires Confirm and Cancel through the base, then the option buttons and the menu; called
    // once by the derived dialog's constructor, after its controls exist.
    void finishLayout();
    NetConnection& net_;

private:
    std::string call(const QString& method, const RpcParams& params);
    QString typedName(bool required);
};

}  // namespace ctb::base
