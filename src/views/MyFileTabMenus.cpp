// The file views' context menus, double clicks and drops onto the local browser.
#include "views/ColumnBrowserView.h"
#include "views/ContextMenu.h"
#include "views/DrawerController.h"
#include "views/FileSystemBrowser.h"
#include "views/MyFileTab.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QTableView>
#include <QUrl>

void MyFileTab::addDeviceCommands(ContextMenu& menu) {
    // The entry's enabled state is fixed here, while the menu is built; showInDrawer tests again
    // when the command runs.
    menu.addCommand(tr("Show in Drawer"), canShowInDrawer(), [this] { showInDrawer(); });
    menu.addSeparator();
    menu.addShared(ContextMenuActions::CopyToComputer);
    addViewCommands(menu);
    menu.addSeparator();
    menu.addShared(ContextMenuActions::Delete);
}

void MyFileTab::deviceContextMenu(const QPoint& globalPosition) {
    // Set before the menu is built, because deletion goes by the active side and the shared Delete
    // entry has to mean the player's items here.
    setActiveObject(DeviceSide);
    auto* menu = new ContextMenu(this, contextMenuActions());
    addDeviceCommands(*menu);
    menu->popup(globalPosition);
}

void MyFileTab::deviceDoubleClick() {
    setActiveObject(DeviceSide);
    showInDrawer();
}

bool MyFileTab::canShowInDrawer() const {
    return drawerController() && arrayController()->selectionModel()->hasSelection();
}

void MyFileTab::showInDrawer() {
    DrawerController* drawer = drawerController();
    // canShowInDrawer is virtual and an override may not look at the drawer, so the pointer is
    // tested on its own.
    if (!drawer || !canShowInDrawer())
        return;
    // The drawer is toggled only when closed; toggling an open one would hide it instead of
    // refreshing it.
    if (!drawer->isOpen())
        drawer->toggleDrawer();
    showDrawerInfo();
}

void MyFileTab::showLocalFileInDrawer(const QString& path) {
    DrawerController* drawer = drawerController();
    if (!drawer)
        return;
    if (!drawer->isOpen())
        drawer->toggleDrawer();
    fileSystemBrowserFileClick(path);
}

void MyFileTab::localBrowserContextMenu(const QModelIndex& index, const QPoint& globalPosition) {
    if (!browser())
        return;
    setActiveObject(LocalBrowser);
    // The path and the file test are taken now and captured by value, since the commands run after
    // this method has returned, when the index may no longer be valid.
    const QString path = browser()->absolutePath(index);
    const bool isFile = !browser()->hasChildren(index);
    auto* menu = new ContextMenu(this, contextMenuActions());
    menu->addShared(ContextMenuActions::CopyToNJB);
    menu->addSeparator();
    menu->addCommand(tr("Show in Drawer"), isFile && drawerController() != nullptr,
                     [this, path] { showLocalFileInDrawer(path); });
    menu->addCommand(tr("Open Containing Folder"), true, [path] { openContainingFolder(path); });
    menu->addSeparator();
    menu->addShared(ContextMenuActions::Delete);
    menu->popup(globalPosition);
}

void MyFileTab::localBrowserDoubleClick(const QModelIndex& index) {
    // A folder opened with the first click; only a file is copied.
    if (!browser() || !index.isValid() || browser()->hasChildren(index))
        return;
    setActiveObject(LocalBrowser);
    // With no writable player, or while an earlier copy is still looking for its files, the double
    // click only makes the local side active. The path goes on as raw bytes, so a name that is not
    // valid text still reaches the copy.
    if (isWritable() && !isFindingFiles())
        copyDroppedPathsToNJB({browser()->rawAbsolutePath(index)});
}

bool MyFileTab::openContainingFolder(const QString& path) {
    // For "/music/a/song.mp3" this is "/music/a"; for the folder "/music/a" it is the parent,
    // "/music".
    const QString folder = QFileInfo(path).absolutePath();
    // A file URL, never a command line: the desktop picks the file manager, and no name is parsed by a shell.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QDir::cleanPath(folder)));
}

// The base takes no drag at all, neither when asked nor when told to perform it; a view that
// accepts player items overrides this.
bool MyFileTab::dropPlayerItems(const QMimeData*, const QString&, bool) {
    return false;
}
