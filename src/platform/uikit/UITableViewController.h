// A controller whose view is a table, made by loadView with the controller as its data source and
// delegate. The first appearance loads the table's data; each appearance clears the selection
// when asked to; editing follows the controller's. Main thread only.
#pragma once

#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIViewController.h"

class UITableViewController : public UIViewController {
    TN_DECLARE_CLASS(UITableViewController, UIViewController)
public:
    // Making (answers the receiver, borrowed; see UIView). init is the plain style.
    virtual UITableViewController* initWithStyle(UITableViewStyle style);
    UITableViewController* init() override;

    UITableView* tableView();
    void setTableView(UITableView* tableView);
    bool clearsSelectionOnViewWillAppear() const noexcept { return clearsSelection_; }
    void setClearsSelectionOnViewWillAppear(bool on) { clearsSelection_ = on; }

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void setEditingAnimated(bool editing, bool animated) override;

    UITableViewController() = default;
    ~UITableViewController() override;

private:
    UITableViewStyle style_ = UITableViewStylePlain;
    bool clearsSelection_ = true;
    bool loadedOnce_ = false;
};
