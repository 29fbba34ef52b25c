#pragma once
#include <QHash>
#include <QWidget>
#include "platform/form/Form.h"
#include "platform/form/Keys.h"

class QMenuBar;
class QAction;
class QTabWidget;
class QBoxLayout;

namespace ctb::qt {

class QtBackend;
class GridView;

// The widgets of one form, built from its control tree: containers become boxes laid out by
// their layout hints (a bar of simple controls is horizontal; a floating panel lies over the
// middle of its container), page controls tab widgets, grids table views over their record
// sets, menus a menu bar. Every widget's objectName is its component name. The model's state is copied onto the widgets
// as it changes, and the user's clicks, keys and focus moves go to the model's user-level operations, so handlers run
// exactly as they do without a display.
class FormView : public QWidget {
public:
    FormView(form::Form& form, QtBackend& backend);
    ~FormView() override;

    form::Form* form() const { return form_; }
    QtBackend& backend() const { return backend_; }
    // The form is closing or gone: nothing of it is touched any more.
    void detach();

    QWidget* widgetOf(const form::Control* c) const { return widgets_.value(c); }
    QWidget* focusWidgetOf(const form::Control* c) const;
    form::Control* controlOf(const QObject* w) const;
    QAction* actionOf(const form::Control* c) const { return actions_.value(c); }
    QMenuBar* menuBar() const { return menuBar_; }

    void sync(form::Control& c);
    void syncAll();
    void syncFocus();  // real focus to the model's focused control
    void syncPage(form::PageControl& pc);

    // The user's input, through the model.
    void userKey(form::Control& c, const form::KeyPress& k);
    void userClick(form::Control& c);
    void userFocus(form::Control& c);
    void afterUser();

    // For the binders: a control's widget named after it and watched for its focus; a
    // container's children built and laid out in it; a tab sheet's page; a grid's view.
    void bind(form::Control& c, QWidget* w, QWidget* focusTarget = nullptr);
    void fill(form::Control& box, QWidget* w);
    void bindPage(form::TabSheet& sheet, QWidget* page);
    void addGrid(const form::Control& c, GridView* g);
    GridView* gridOf(const form::Control& c) const { return grids_.value(&c); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* build(form::Control& c, QWidget* parent);
    void buildMenus();
    void addMenuItem(form::MenuItem& item, QWidget* menu);
    void floatOver(form::Control& c, QWidget* container);
    void placeFloating(QWidget* w);

    form::Form* form_;
    QtBackend& backend_;
    QMenuBar* menuBar_ = nullptr;
    QHash<const form::Control*, QWidget*> widgets_;
    QHash<const form::Control*, QWidget*> focusTargets_;
    QHash<const QObject*, form::Control*> controls_;
    QHash<const form::Control*, QAction*> actions_;
    QHash<const form::Control*, GridView*> grids_;
    QList<QWidget*> floating_;  // Dock::Float children, placed by hand
};

}  // namespace ctb::qt
