/*
 * Builds and drives a controller whose view is a table. loadView makes the table in the style
 * stored by initWithStyle, with the controller as its data source and delegate. Later calls reach
 * the table through tableView, which answers null when the view is some other kind of view.
 */
#include "platform/uikit/UITableViewController.h"

#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIKitInternals.h"
#include "platform/uikit/UIWindow.h"

TN_DEFINE_CLASS(UITableViewController) {}

UITableViewController::~UITableViewController() = default;

UITableViewController* UITableViewController::init() { return initWithStyle(UITableViewStylePlain); }

UITableViewController* UITableViewController::initWithStyle(UITableViewStyle style) {
    UIViewController::init();
    style_ = style;
    return this;
}

UITableView* UITableViewController::tableView() {
    UIView* v = view();
    return v && v->isKindOfClass(UITableView::staticClass()) ? static_cast<UITableView*>(v) : nullptr;
}

void UITableViewController::setTableView(UITableView* tableView) { setView(tableView); }

void UITableViewController::loadView() {
    rt::Ref<UITableView> table = UITableView::alloc();
    table->initWithFrameStyle(ui::detail::screenContentFrame(nullptr), style_);
    table->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    table->setDataSource(this);
    table->setDelegate(this);
    setView(table.get());
}

void UITableViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    UITableView* table = tableView();
    if (!table) return;
    // Only the first appearance reloads the data; loadedOnce_ stays set, so later appearances keep
    // the table's rows as they are.
    if (!loadedOnce_) {
        loadedOnce_ = true;
        table->reloadData();
    }
    // Deselects with the appearance's own animation flag, so the selected row fades out as the
    // view comes in.
    if (clearsSelection_)
        if (rt::Ref<NSIndexPath> selected = table->indexPathForSelectedRow())
            table->deselectRowAtIndexPathAnimated(selected.get(), animated);
}

void UITableViewController::setEditingAnimated(bool editing, bool animated) {
    UIViewController::setEditingAnimated(editing, animated);
    // The controller's editing flag is set first, then the table follows; a view that isn't a
    // table is left alone.
    if (UITableView* table = tableView()) table->setEditingAnimated(editing, animated);
}
