#pragma once

#include "views/ColumnBrowserView.h"

#include <QStringList>

#include <functional>
#include <memory>

class Directory;
class MyItem;

// The player's folder tree as a column browser: column 0 lists the root folder, each further column the
// folder whose cell is current in the column before. Several cells of one column can be selected; the current
// cell is the one chosen last. The tree is the device object's own cache, which the worker changes: every
// walk here holds the tree's lock, and a folder is listed only when it is opened.
class MyNSBrowser : public ColumnBrowserView {
    Q_OBJECT
public:
    explicit MyNSBrowser(QWidget* parent = nullptr);
    ~MyNSBrowser() override;

    // Runs a read of the tree under whatever guards it against its writer.
    using TreeReader = std::function<void(const std::function<void()>&)>;

    // Shows the tree whose walks go through `reader`; a null root empties the browser. The same root again
    // keeps what is open and selected and lists the opened folders again.
    void setTree(std::shared_ptr<Directory> root, TreeReader reader);
    const std::shared_ptr<Directory>& tree() const;
    // Lists every opened folder again: items gone from the tree leave, new ones appear in their place, and
    // the rest keep their selection and what is open below them.
    void reloadColumns();

    // The names of a "/"-path without the leading root: "/Music/Live" gives Music, Live; "" gives none.
    static QStringList pathComponents(const QString& path);
    // The names of the current cells from column 0 on, taken from the cells themselves, so a name that
    // holds a "/" stays one name.
    QStringList pathComponents() const;
    // "/" and the current cells' names joined by "/"; empty when nothing is selected.
    QString path() const;
    QStringList pathComponentsToColumn(int column) const;
    // The names of the folder that lists the selection's cells when the current cell is a file, else of the
    // current folder.
    QStringList containingPathComponents() const;
    // The folder that new things go into, ending in "/".
    QString containingPath() const;

    bool hasCurrentCell() const;
    bool currentCellIsLeaf() const;
    // The column of the current cell, -1 without one.
    int selectedColumn() const;
    // The texts of the selected cells of the current cell's column, in row order.
    QStringList selectedCellTexts() const;
    // The records of those cells, in the same order: commands name these, since two entries of a folder may
    // bear one name.
    std::vector<std::shared_ptr<MyItem>> selectedItems() const;
    // The record of the current cell, and the folder that lists it; null without a current cell.
    std::shared_ptr<MyItem> currentItem() const;
    std::shared_ptr<Directory> currentItemFolder() const;

    // Makes the item at `components` the current, only selected cell, opening the folders on the way;
    // false when there is no such item. An empty list clears the selection.
    bool selectPath(const QStringList& components);
    // Adds the item named `name` of the current cell's column to the selection and makes it current.
    bool addToSelection(const QString& name);

Q_SIGNALS:
    // The user chose cells: a click or a key in the browser.
    void singleClick();

protected:
    // Each column is as wide as its folder's names ask, within bounds, so that names show whole and the
    // folder's parent column keeps room beside it.
    QAbstractItemView* makeColumn(const QModelIndex& rootIndex) override;

private:
    QModelIndexList selectedCells() const;

    class Model;
    Model* m_model;
    // Set while the browser changes rows itself: only the user's choices are clicks.
    bool m_quiet = false;
};
