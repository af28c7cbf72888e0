#pragma once

// What the stories of this group share: the window shown as a user sees it, clicks into the column browsers,
// the menu commands, the rows of the queue view, local files with recognisable bytes, and the player's data
// files as the libraries' own tools list them from the saved store.
#include "LibraryTools.h"
#include "UiFixture.h"
#include "app/MenuController.h"
#include "app/MyNSWindow.h"
#include "views/DataTab.h"
#include "views/FileSystemBrowser.h"
#include "views/MyNSBrowser.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <cstring>
#include <map>

namespace GroupB {

using namespace Qt::StringLiterals;
using testbed::Family;

inline std::string familyName(const ::testing::TestParamInfo<Family>& info) {
    return ::testing::PrintToString(info.param);
}

using Tree = UiTest::Tree;

// Player path ("A/B/name") → size for files, -1 for folders.
using Listing = LibraryTools::DataListing;

class ScenarioBase : public UiTest {
protected:
    virtual Family family() const = 0;

    // Plugs the player of this case and keeps its store in a folder, so that the tools can read it.
    void plugPlayer(const std::function<void(testbed::Store&)>& configure = {}) {
        plug(family(), 0, configure);
        playerDirectory = scratch.filePath(u"player"_s);
        ASSERT_TRUE(store->saveTo(playerDirectory.toStdString()));
    }

    void openWindow(bool realTerminate = false) {
        start({}, realTerminate);
        MyNSWindow* window = controller->windowMain();
        window->resize(1400, 800);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    // The user picks a view by its tab.
    void showView(int index) {
        QTabWidget* tabs = controller->tabViewMain();
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->widget(i) == controller->tabAtIndex(index))
                tabs->setCurrentIndex(i);
        ASSERT_EQ(controller->currentTabIndex(), index);
        QCoreApplication::processEvents();
    }

    void clickButton(QWidget* button) {
        ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        QCoreApplication::processEvents();
    }

    void menu(MenuController::Action which) {
        controller->menuController()->validateMenus();
        QAction* item = controller->menuController()->action(which);
        ASSERT_TRUE(item);
        ASSERT_TRUE(item->isEnabled()) << item->text().toStdString();
        item->trigger();
        QCoreApplication::processEvents();
    }

    // The command's key, pressed where the keyboard focus is.
    void press(MenuController::Action which) {
        controller->menuController()->validateMenus();
        QAction* item = controller->menuController()->action(which);
        ASSERT_TRUE(item && item->isEnabled());
        ASSERT_TRUE(QTest::qWaitForWindowActive(controller->windowMain()));
        QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : controller->windowMain();
        const QKeyCombination key = item->shortcut()[0];
        QTest::keyClick(focus, key.key(), key.keyboardModifiers());
        QCoreApplication::processEvents();
    }

    // Clicks the entry `name` in the column of `browser` that lists the folder at `parent`, once that column
    // has come into sight.
    static void clickEntry(QColumnView* browser, const QModelIndex& parent, const QString& name,
                           Qt::KeyboardModifiers modifiers = {}) {
        QAbstractItemModel* model = browser->model();
        QModelIndex at;
        for (int row = 0; row < model->rowCount(parent); ++row)
            if (model->index(row, 0, parent).data().toString() == name)
                at = model->index(row, 0, parent);
        ASSERT_TRUE(at.isValid()) << "no entry " << name.toStdString();
        QAbstractItemView* column = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (auto* candidate : browser->findChildren<QAbstractItemView*>())
                    // The preview column beside a chosen file lists nothing.
                    if (candidate != browser && candidate->isVisible() && candidate->rootIndex() == parent &&
                        !candidate->visualRect(at).isEmpty())
                        column = candidate;
                if (!column)
                    return false;
                browser->scrollTo(at);
                QWidget* area = browser->viewport();
                return area->rect().contains(
                    column->viewport()->mapTo(area, column->visualRect(at).center()));
            },
            5000))
            << "column of " << name.toStdString() << " not in sight";
        QTest::mouseClick(column->viewport(), Qt::LeftButton, modifiers, column->visualRect(at).center());
        QCoreApplication::processEvents();
    }

    // Opens `folder` in the local browser and clicks `name` in it.
    void clickLocal(const QString& folder, const QString& name) {
        FileSystemBrowser* local = dataTab().browser();
        local->setBaseLocation(folder);
        QModelIndex parent;
        const QModelIndex current = local->selectionModel()->currentIndex();
        ASSERT_EQ(local->absolutePath(current), folder);
        parent = current;
        clickEntry(local->browser(), parent, name);
        ASSERT_EQ(local->path(), folder + u'/' + name);
    }

    // Adds the entry `name` beside the current one in the device browser, by a click with Ctrl held.
    void ctrlClickOnPlayer(const QString& name) {
        MyNSBrowser* browser = dataTab().njbBrowser();
        clickEntry(browser, browser->currentIndex().parent(), name, Qt::ControlModifier);
    }

    // Clicks the player's entries along `path` in the device browser.
    void clickOnPlayer(const QStringList& path) {
        MyNSBrowser* browser = dataTab().njbBrowser();
        QModelIndex parent;
        for (const QString& name : path) {
            clickEntry(browser, parent, name);
            parent = browser->currentIndex();
        }
        ASSERT_EQ(browser->pathComponents(), path);
    }

    DataTab& dataTab() const { return *static_cast<DataTab*>(controller->dataTab()); }

    std::size_t rowCount() const { return queue().queueItems().size(); }
    QString rowText(std::size_t row, const QString& column) const {
        return queue().tableView(column, int(row)).toString();
    }
    QString rowDescription(std::size_t row) const { return queue().queueItems().at(row)->description(); }
    std::vector<QString> descriptionsFrom(std::size_t first) const {
        std::vector<QString> texts;
        for (std::size_t row = first; row < rowCount(); ++row)
            texts.push_back(rowDescription(row));
        return texts;
    }
    void expectFinishedFrom(std::size_t first) const {
        for (std::size_t row = first; row < rowCount(); ++row)
            EXPECT_EQ(rowState(int(row)), QueueTabItem::Finished)
                << rowDescription(row).toStdString() << ": " << rowResult(int(row)).toStdString();
    }
    QString statusLine() const { return controller->windowMain()->statusText(); }

    // The player's data files as the libraries' tools read them, with the store as the player left it.
    Listing toolListing() {
        {
            auto lock = store->lock();
            store->commit();
        }
        return family() == Family::Mtp ? LibraryTools::mtpDataListing(playerDirectory)
                                       : LibraryTools::njbDataListing(playerDirectory);
    }

    QString playerDirectory;
};

class Scenario : public ScenarioBase, public ::testing::WithParamInterface<Family> {
protected:
    Family family() const override { return GetParam(); }
};

} // namespace GroupB
