#pragma once
#include <QString>
#include <functional>
#include "platform/Picture.h"
#include "platform/form/Control.h"
#include "records/DataSource.h"

namespace ctb {

// The framework's search lists. Each shows a modal pick list through the backend; a record
// set with no rows (or none open) shows the empty-list text as an information message
// instead and answers false. A pick leaves the record set standing on the picked row.

// `caption` is "title|empty-list text". `multiple` is not used by the module (false);
// `showEmpty` false skips the message for an empty list.
bool Pesquisar(DataSource* source, const QString& caption, bool multiple = false, bool showEmpty = true);

// Several rows: `list` receives the picked codes as one text, "_" then each code followed
// by "_" ("_0001_0007_"); no pick leaves it as it was, a pick of no row empties it. With
// `append` the new codes are added to those already in the list (each code once).
bool PesquisaLista(DataSource* source, const QString& codeField, const QString& title, QString& list,
                   bool append = false);

// The accounts as a tree by level. `fields` names code, level and name, separated by ";"
// ("CDCONTCTBL;CDNVCONTCTBL;NMCONTCTBL1": a digit glued to the last name is a flag of the
// call and not part of the name); `current` is the code the tree opens on.
bool PesqArv(DataSource* source, const QString& picture, const QString& fields, const QString& title,
             const QString& current);

// The find dialog over a record set: the user picks a row, the record set stands on it.
bool Procura(RecordSet& rs);

enum TPesqType { ptSimples, ptArvore };

// The framework's search button: a click runs OnBeforePesq, the list, writes the picked code
// into Associate (its change event runs) and then runs OnAfterPesq. A window that sets its
// own onClick replaces all of it. Takes no focus, like a toolbar button.
class TBtnPesquisa : public form::Control {
public:
    TBtnPesquisa(form::Form* f, form::Control* parent, QString name);

    form::Control* Associate = nullptr;
    TPesqType PesqType = ptSimples;
    QString Title;
    ctb::DataSource* DataSource = nullptr;
    int PictType = ptContCtbl;
    QString FieldCodigo;  // the code written to Associate; empty: the first field
    QString FieldNome;
    QString FieldNivel;
    QString EmptyError;  // shown when the list is empty

    std::function<void(TBtnPesquisa&, bool& allowPesq)> OnBeforePesq;
    std::function<void(TBtnPesquisa&)> OnAfterPesq;

    // What a click does; true when a row was picked.
    bool Execute();
};

}  // namespace ctb
