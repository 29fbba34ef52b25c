#pragma once
#include "platform/form/Form.h"
#include "platform/net/NetConnection.h"
#include "records/DataSource.h"
#include "records/Messages.h"
#include "records/RecordSet.h"

namespace ctb::base {

// The framework's filter dialog: the screen code, the group that holds the dialog's own
// controls, Confirm and Cancel, and the saved option sets. An option set is a named copy of
// the values of the controls inside grbFiltroPadrao, kept on the application server per screen
// and per operator (the session's user), so it follows the user to any machine.
class TfrmFiltroPadrao : public form::Form {
public:
    TfrmFiltroPadrao(QString className, QString caption, QString screenCode, NetConnection& net);
    ~TfrmFiltroPadrao() override;

    form::Control* lblCodTela;
    form::Control* grbFiltroPadrao;
    form::Control *panMenu, *panBotoes;
    form::Button *sbtConfirma, *sbtCancel;

    // Saved option sets: the name typed in edtDsOpcao, the buttons, the menu with the same
    // commands, and the sets of this screen and operator as last read from the server.
    form::Control* panOpcoes;
    form::Edit* edtDsOpcao;
    form::Button *btfSaveOpc, *btfLoadOpc;
    form::MenuItem *ppmOpcoes, *mnuSalvarOpc, *mnuCarregarOpc, *mnuExcluirOpc;
    RecordSet cdsCarregaOpcoes;
    RecordSet cdsOpcoesSalvas;  // one row per set name, for the pick list
    DataSource dtsOpcoesSalvas{"dtsOpcoesSalvas"};

    ctb::Messages msgPadrao;

    const QString& screenCode() const { return screenCode_; }

    virtual void FormClose(form::CloseAction& action);
    virtual void sbtConfirmaClick() {}
    virtual void sbtCancelClick();  // closes the dialog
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
    // Wires the buttons and the menu; called once by the derived dialog's constructor, after
    // its controls exist.
    void finishLayout();
    NetConnection& net_;

private:
    std::string call(const QString& method, const RpcParams& params);
    QString typedName(bool required);
    QString screenCode_;
};

}  // namespace ctb::base
