/*
 * Drives a searchable, sortable table of tracks with real key presses and mouse clicks and checks
 * what the user would then see. Tracks handed to showNewArray() become the controller's content;
 * the controller filters and sorts them into its arranged list, which the table shows and the
 * count line counts. Most tests share a fixture that puts a fresh tab on screen, because clicks
 * need a laid-out window. The helper classes record what the table asks for, collect complaints
 * about the model, or stand in for a translation and another kind of table.
 */
#include "views/MyTableTab.h"

#include "model/Directory.h"
#include "model/Playlist.h"
#include "model/Track.h"
#include "platform/NotificationCenter.h"
#include "platform/Notifications.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTranslator>

#include <gtest/gtest.h>

#include <set>

using namespace Qt::StringLiterals;

// Readable failures: texts as texts.
static void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Fields that are not given stay empty, so a search can match a track only through what the test
// wrote into it.
std::shared_ptr<Track> makeTrack(const QString& title, const QString& artist = {}, const QString& album = {},
                                 const QString& genre = {}, quint32 trackNumber = 0) {
    auto track = std::make_shared<Track>();
    track->setTitle(title);
    track->setArtist(artist);
    track->setAlbum(album);
    track->setGenre(genre);
    track->setTrackNumber(trackNumber);
    return track;
}

// A table of tracks as the music view lays it out; it notes which items the table asked to show.
class TrackTableTab : public MyTableTab {
public:
    TrackTableTab() {
        using C = MyNSArrayController;
        // A column takes two names, a function for the value shown and, optionally, one for the
        // sort key. Only the function that shows the title records the item, so sorting by title
        // leaves `shown` untouched.
        setColumns({
            C::column<Track>(
                u"Title"_s, u"Title"_s,
                [this](const Track& t) {
                    // A set, so a row that is painted several times counts once.
                    shown.insert(&t);
                    return t.title();
                },
                [](const Track& t) { return t.title(); }),
            C::column<Track>(
                u"Artist"_s, u"Artist"_s, [](const Track& t) { return t.artist(); },
                [](const Track& t) { return t.artist(); }),
            C::column<Track>(
                u"Track"_s, u"Track"_s, [](const Track& t) { return t.trackNumber(); },
                [](const Track& t) { return quint64{t.trackNumber()}; }),
            C::column<Track>(u"Genre"_s, u"Genre"_s, [](const Track& t) { return t.genre(); }),
        });
    }
    QString label() const override { return u"Tracks"_s; }
    void onConnectAndActive() override {
        ++loads;
        // Notes how many rows the table has at the moment of loading, which shows whether it was
        // emptied beforehand.
        rowsWhenLoading = arrayController()->rowCount();
    }

    void tableViewSelectionDidChange(QAbstractItemView* source) override {
        // The base class does its own work first; the override only adds the counting.
        MyTableTab::tableViewSelectionDidChange(source);
        if (source == njbTable())
            ++selectionReports;
    }

    // The addresses serve for counting only and are not followed, so it does no harm if a track is
    // gone by then.
    std::set<const MyItem*> shown;
    int selectionReports = 0;
    int loads = 0;
    // Starts at -1 so that "never loaded" differs from "loaded with an empty table".
    int rowsWhenLoading = -1;
};

// A search rule that counts how often it is asked.
class CountingItem : public MyItem {
public:
    // Matches nothing, so any non-empty search hides this item, and a count of 0 means that the
    // rule was not consulted.
    bool matchesString(const QString&) const override {
        ++asked;
        return false;
    }
    // Mutable because the rule it counts is const.
    mutable int asked = 0;
};

// The model tester reports through warnings; every one of them fails the test.
class ModelTesterWarnings {
public:
    // The message handler is one for the whole process. The old one is kept and put back by the
    // destructor, so the collecting lasts as long as this object.
    ModelTesterWarnings() { previous = qInstallMessageHandler(&ModelTesterWarnings::handle); }
    ~ModelTesterWarnings() { qInstallMessageHandler(previous); }
    // Static because a Qt message handler is a plain function without an object. The list
    // therefore outlives each instance, and a test has to clear it before it starts.
    static QStringList& failures() {
        static QStringList list;
        return list;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message) {
        // Keeps the tester's failure messages only. Anything else that arrives while this handler
        // is installed is dropped, not passed on to the previous one.
        if (type != QtDebugMsg && message.contains(u"FAIL"_s))
            failures().append(message);
    }
    QtMessageHandler previous;
};

// Answers one text of the count line in another language.
class CountLineTranslator : public QTranslator {
public:
    // The answer keeps both %d marks, since the numbers are filled in after the lookup.
    QString translate(const char* context, const char* sourceText, const char*, int) const override {
        if (QByteArrayView(context) == "MyTableTab" && QByteArrayView(sourceText) == "Selected %d out of %d")
            return u"%d ausgewählt von %d"_s;
        // A null string tells Qt that there is no translation here, so other texts stay as they
        // are in the source.
        return {};
    }
    // A QTranslator without a loaded file counts as empty. This one has its text in code, so it
    // must say otherwise.
    bool isEmpty() const override { return false; }
};

// A view whose device table is a table of its own kind, as the file transfer views give theirs.
class OwnTable : public QTableView {};
class OwnTableTab : public MyTableTab {
public:
    // The table goes to the base constructor, so it is in place before the columns are set. The
    // single column has no sort key and is sorted by the title it shows.
    OwnTableTab() : MyTableTab(new OwnTable, nullptr) {
        setColumns({MyNSArrayController::column<Track>(u"Title"_s, u"Title"_s,
                                                       [](const Track& t) { return t.title(); })});
    }
    QString label() const override { return u"Own"_s; }
};

class MyTableTabTest : public ::testing::Test {
protected:
    void SetUp() override {
        tab = std::make_unique<TrackTableTab>();
        // A fixed size and a window that is really exposed give the rows and header sections the
        // positions the mouse helpers compute. If the window does not appear, the assertion stops
        // the test before any click.
        tab->resize(900, 500);
        tab->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tab.get()));
    }

    // These helpers go through `tab` at each call, so they stay right when a test replaces the tab
    // halfway.
    MyNSArrayController& controller() const { return *tab->arrayController(); }
    QTableView& table() const { return *tab->njbTable(); }
    QString countLine() const { return tab->itemCountField()->text(); }

    // The titles of the table's rows as the view's model gives them.
    QStringList rowTitles() const {
        QStringList titles;
        // Reads through the table's own model rather than the controller, so a table connected to
        // the wrong model would be noticed.
        QAbstractItemModel* model = table().model();
        for (int row = 0; row < model->rowCount(); ++row)
            titles << model->data(model->index(row, 0)).toString();
        return titles;
    }
    QStringList titlesOf(const ItemList& items) const {
        QStringList titles;
        // The cast is unchecked, so the list must hold nothing but tracks.
        for (const auto& item : items)
            titles << std::static_pointer_cast<Track>(item)->title();
        return titles;
    }
    // Wraps a copy, so the caller's list stays usable for picking out single tracks later.
    void install(const TrackList& tracks) { tab->showNewArray(std::make_shared<TrackList>(tracks)); }
    void typeSearch(const QString& text) {
        tab->njbSearchField()->setFocus();
        // Select all and Backspace remove the previous search first; an empty text therefore just
        // clears the field. The new text arrives one key at a time, so a search may already run
        // for its first letters.
        QTest::keyClick(tab->njbSearchField(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(tab->njbSearchField(), Qt::Key_Backspace);
        QTest::keyClicks(tab->njbSearchField(), text);
    }
    void clickHeader(int section) {
        QHeaderView* header = table().horizontalHeader();
        // Aims at the middle of the section, because a press near its edge would start resizing
        // the column instead of sorting.
        const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }
    void clickRow(int row, Qt::KeyboardModifiers modifiers = {}) {
        // The rectangle is in viewport coordinates, which is why the click goes to the viewport
        // and not to the table. The row must be within the visible part.
        const QRect cell = table().visualRect(table().model()->index(row, 0));
        QTest::mouseClick(table().viewport(), Qt::LeftButton, modifiers, cell.center());
    }
    int rowOf(const std::shared_ptr<MyItem>& item) const {
        const auto& arranged = controller().arrangedObjects();
        const auto at = std::find(arranged.begin(), arranged.end(), item);
        return at == arranged.end() ? -1 : int(at - arranged.begin());
    }

    std::unique_ptr<TrackTableTab> tab;
};

TEST_F(MyTableTabTest, TypingNarrowsToTitleAlbumArtistOrGenreInAnyCaseAndClearingShowsAll) {
    // The first four tracks each hold "beat" in a different field: artist, title, album and genre.
    // The fifth has it nowhere.
    install({makeTrack(u"Help"_s, u"The Beatles"_s), makeTrack(u"Beat It"_s, u"Michael Jackson"_s),
             makeTrack(u"Song"_s, u"X"_s, u"BEATS"_s), makeTrack(u"Other"_s, u"Y"_s, u"Z"_s, u"Upbeat"_s),
             makeTrack(u"Nothing"_s, u"Nobody"_s)});
    // Here only the file name and the path contain "beat", and the search must not look at those.
    auto nameOnly = makeTrack(u"Plain"_s);
    nameOnly->setFilename(u"beat.mp3"_s);
    nameOnly->setFullPath(u"/music/beat.mp3"_s);
    controller().addObject(nameOnly);
    ASSERT_EQ(rowTitles().size(), 6);

    // The cases run one after another on the same table, so each also proves that the previous
    // search is fully undone. The last one clears the field and brings back all six in list order.
    const struct {
        QString search;
        QStringList titles;
    } cases[] = {
        {u"beat"_s, {u"Help"_s, u"Beat It"_s, u"Song"_s, u"Other"_s}},
        {u"BEAT"_s, {u"Help"_s, u"Beat It"_s, u"Song"_s, u"Other"_s}},
        {u"jack"_s, {u"Beat It"_s}},
        {u"zzz"_s, {}},
        {u""_s, {u"Help"_s, u"Beat It"_s, u"Song"_s, u"Other"_s, u"Nothing"_s, u"Plain"_s}},
    };
    for (const auto& c : cases) {
        typeSearch(c.search);
        EXPECT_EQ(rowTitles(), c.titles) << c.search.toStdString();
        // The second number counts the rows shown, not the content: "jack" gives "out of 1"
        // although six tracks are held.
        EXPECT_EQ(countLine(), u"Selected 0 out of %1"_s.arg(c.titles.size())) << c.search.toStdString();
        EXPECT_EQ(controller().searchString(), c.search);
    }
    EXPECT_EQ(controller().content().size(), 6u) << "a search never drops content";
}

TEST_F(MyTableTabTest, AnEmptySearchNeverAsksTheItemsAndItemsWithoutARuleAlwaysPass) {
    auto counting = std::make_shared<CountingItem>();
    auto playlist = std::make_shared<Playlist>();
    auto folder = Directory::initWithName(u"Folder"_s);
    controller().setContent({counting, playlist, folder});
    // A null string and an empty one must both mean "no search".
    for (const QString& search : {QString(), u""_s}) {
        controller().setSearchString(search);
        controller().rearrangeObjects();
        EXPECT_EQ(controller().arrangedObjects().size(), 3u);
    }
    // A single letter, because each key typed may start a search of its own. The count checked
    // below covers the loop above as well: neither the empty searches there nor the clearing here
    // may add to it.
    typeSearch(u"x"_s);
    typeSearch(QString());
    EXPECT_EQ(counting->asked, 1) << "only the one non-empty search text asks the items";

    typeSearch(u"anything"_s);
    // The playlist and the folder pass although neither contains the text; only the item whose own
    // rule says no is left out.
    EXPECT_EQ(controller().arrangedObjects(), (ItemList{playlist, folder}));
    EXPECT_EQ(countLine(), u"Selected 0 out of 2"_s);
}

TEST_F(MyTableTabTest, HeaderClicksSortStablyByTheColumnsKeyAndTheSecondClickReverses) {
    // The artists number the tracks in list order, so the three spellings of "alpha" can be told
    // apart and the order of ties becomes visible.
    install({makeTrack(u"beta"_s, u"1"_s, {}, u"rock"_s, 10), makeTrack(u"Alpha"_s, u"2"_s, {}, u"jazz"_s, 2),
             makeTrack(u"alpha"_s, u"3"_s, {}, u"Pop"_s, 1), makeTrack(u"Gamma"_s, u"4"_s, {}, u"blues"_s, 2),
             makeTrack(u"ALPHA"_s, u"5"_s, {}, u"Jazz"_s, 30)});
    auto artists = [&] {
        QStringList list;
        for (const auto& item : controller().arrangedObjects())
            list << std::static_pointer_cast<Track>(item)->artist();
        return list.join(u' ');
    };
    EXPECT_EQ(artists(), u"1 2 3 4 5"_s) << "no order until a header is clicked";

    const struct {
        int section;
        QString artists;
        Qt::SortOrder order;
    } clicks[] = {
        {0, u"2 3 5 1 4"_s, Qt::AscendingOrder},  // texts without regard to case, equal ones in list order
        {0, u"4 1 2 3 5"_s, Qt::DescendingOrder}, // reversed, equal ones still in list order
        {0, u"1 2 3 4 5"_s, Qt::AscendingOrder},  // the third click: the list's own order again
        {2, u"3 2 4 1 5"_s, Qt::AscendingOrder},  // numbers as numbers: 1 2 2 10 30
        {3, u"4 2 5 3 1"_s, Qt::AscendingOrder},  // a column without a key sorts by what it shows
    };
    // The clicks build on each other. After the first, the order is 2 3 5 1 4; turning that list
    // round would give 4 1 5 3 2, but the second click must give 4 1 2 3 5, so the comparison is
    // reversed and the ties are not. A click on another column starts ascending again. In the
    // genre column "jazz" and "Jazz" tie, hence 2 before 5.
    for (const auto& click : clicks) {
        clickHeader(click.section);
        EXPECT_EQ(artists(), click.artists) << "section " << click.section;
        EXPECT_EQ(controller().sortOrder(), click.order) << "section " << click.section;
    }
    EXPECT_EQ(rowTitles().join(u' '), u"Gamma Alpha ALPHA alpha beta"_s)
        << "the table shows the arranged list";
}

TEST_F(MyTableTabTest, TheSelectionFollowsItsItemsThroughSearchSortAndReplacement) {
    // The artist field serves as the search word here: "rock" keeps Echo, Charlie and Alpha and
    // hides the other two.
    install({makeTrack(u"Echo"_s, u"rock"_s), makeTrack(u"Delta"_s, u"pop"_s),
             makeTrack(u"Charlie"_s, u"rock"_s), makeTrack(u"Bravo"_s, u"pop"_s),
             makeTrack(u"Alpha"_s, u"rock"_s)});
    // A copy in the original order. It lets the test pick Echo as 0 and Alpha as 4 later, whatever
    // the sort has done to the rows.
    const ItemList content = controller().content();
    clickRow(0);
    clickRow(2, Qt::ControlModifier);
    clickRow(3, Qt::ControlModifier);
    // Selected objects come in row order, so the same three are listed differently after the sort
    // below.
    EXPECT_EQ(titlesOf(controller().selectedObjects()), (QStringList{u"Echo"_s, u"Charlie"_s, u"Bravo"_s}));
    EXPECT_EQ(countLine(), u"Selected 3 out of 5"_s);

    clickHeader(0);
    EXPECT_EQ(rowTitles().join(u' '), u"Alpha Bravo Charlie Delta Echo"_s);
    EXPECT_EQ(titlesOf(controller().selectedObjects()), (QStringList{u"Bravo"_s, u"Charlie"_s, u"Echo"_s}));
    // The table's selection is checked apart from the controller's answer, because the highlighted
    // rows have to move too.
    const QModelIndexList rows = table().selectionModel()->selectedRows();
    EXPECT_EQ(rows.size(), 3) << "the table's own selection moved with the rows";

    // Compared with "greater than" further down, since typing four letters can report more than
    // one change.
    const int reports = tab->selectionReports;
    typeSearch(u"rock"_s);
    EXPECT_GT(tab->selectionReports, reports) << "a selected row that the search hides is reported";
    EXPECT_EQ(rowTitles().join(u' '), u"Alpha Charlie Echo"_s);
    // Bravo was selected but is "pop", so it leaves the selection together with its row. Delta is
    // hidden too, but it was not selected.
    EXPECT_EQ(titlesOf(controller().selectedObjects()), (QStringList{u"Charlie"_s, u"Echo"_s}));
    EXPECT_EQ(countLine(), u"Selected 2 out of 3"_s);

    // A re-tagged track takes the old one's place in the selection; an unselected one leaves it alone.
    auto echo = content[0];
    auto renamed = makeTrack(u"Aardvark"_s, u"rock"_s);
    // The new title sorts to the top, and the selection must go with it although the object is a
    // different one.
    controller().replaceObject(echo, renamed);
    EXPECT_EQ(rowTitles().join(u' '), u"Aardvark Alpha Charlie"_s);
    EXPECT_EQ(titlesOf(controller().selectedObjects()), (QStringList{u"Aardvark"_s, u"Charlie"_s}));
    EXPECT_EQ(std::count(controller().content().begin(), controller().content().end(), echo), 0);

    auto alpha = content[4];
    // Zulu moves from the middle to the end, past the selected Charlie. The selection must neither
    // slip to a neighbour nor take in the newcomer.
    controller().replaceObject(alpha, makeTrack(u"Zulu"_s, u"rock"_s));
    EXPECT_EQ(rowTitles().join(u' '), u"Aardvark Charlie Zulu"_s);
    EXPECT_EQ(titlesOf(controller().selectedObjects()), (QStringList{u"Aardvark"_s, u"Charlie"_s}));

    typeSearch(QString());
    EXPECT_EQ(titlesOf(controller().selectedObjects()), (QStringList{u"Aardvark"_s, u"Charlie"_s}))
        << "a row hidden by the search is not selected when it comes back";
    EXPECT_EQ(countLine(), u"Selected 2 out of 5"_s);
}

TEST_F(MyTableTabTest, AWholeLargeSelectionSurvivesTheSearch) {
    TrackList tracks;
    // Every third track, 0 to 597, gets the artist "Third", which makes 200 of 600.
    for (int i = 0; i < 600; ++i)
        tracks.push_back(makeTrack(u"Track %1"_s.arg(i), i % 3 == 0 ? u"Third"_s : u"Other"_s));
    install(tracks);
    // The table needs the keyboard focus so that Ctrl+A selects its rows.
    table().setFocus();
    QTest::keyClick(&table(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(countLine(), u"Selected 600 out of 600"_s);

    // The rows thin out while the word is typed: "th" still matches "Other", and only from "thi"
    // on are the 200 left.
    typeSearch(u"third"_s);
    EXPECT_EQ(countLine(), u"Selected 200 out of 200"_s);
    // Whatever is still shown must still be selected, in the same order.
    EXPECT_EQ(controller().selectedObjects(), controller().arrangedObjects());
    typeSearch(QString());
    EXPECT_EQ(countLine(), u"Selected 200 out of 600"_s);
}

TEST_F(MyTableTabTest, KeyboardSelectionCountsAndTheCountLineIsLocalised) {
    install({makeTrack(u"A"_s), makeTrack(u"B"_s), makeTrack(u"C"_s), makeTrack(u"D"_s)});
    clickRow(1);
    // Shift with the arrow key extends the selection from B, the clicked row, to C.
    QTest::keyClick(&table(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(titlesOf(controller().selectedObjects()), (QStringList{u"B"_s, u"C"_s}));
    EXPECT_EQ(countLine(), u"Selected 2 out of 4"_s);

    CountLineTranslator translator;
    QCoreApplication::installTranslator(&translator);
    // Writes the line again now that the translator is installed; the numbers must land in the
    // translated text.
    tab->showItemCounts();
    EXPECT_EQ(countLine(), u"2 ausgewählt von 4"_s);
    // Taken out again so that later tests read the untranslated line.
    QCoreApplication::removeTranslator(&translator);
}

TEST_F(MyTableTabTest, AddingAndRemovingChangesOneRowAndKeepsTheOthersSelected) {
    // All three share the artist "x", so the search for it further down hides none of them.
    install({makeTrack(u"Bravo"_s, u"x"_s), makeTrack(u"Delta"_s, u"x"_s), makeTrack(u"Foxtrot"_s, u"x"_s)});
    clickHeader(0);
    clickRow(1);
    // The spies start after the list is installed, so its own model changes are not counted. From
    // here to the end no reset may happen, because a reset would cost the view its selection and
    // scroll position.
    QSignalSpy resets(&controller(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&controller(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&controller(), &QAbstractItemModel::rowsRemoved);

    auto charlie = makeTrack(u"Charlie"_s, u"x"_s);
    controller().addObject(charlie);
    ASSERT_EQ(inserted.size(), 1);
    // The signal carries parent, first row and last row, so argument 1 is the first row. Charlie
    // belongs between Bravo in row 0 and Delta, so it gets row 1.
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 1) << "a new row goes where the current order puts it";
    EXPECT_EQ(rowTitles().join(u' '), u"Bravo Charlie Delta Foxtrot"_s);
    // In the content a new track goes to the end, whatever row the sort gives it.
    EXPECT_EQ(controller().content().back(), charlie);

    typeSearch(u"x"_s);
    controller().addObject(makeTrack(u"Alpha"_s, u"hidden"_s));
    EXPECT_EQ(inserted.size(), 1) << "a track the search leaves out gets no row";
    EXPECT_EQ(controller().content().size(), 5u);

    // Row 0 is Bravo. That leaves the content as Delta, Foxtrot, Charlie, Alpha, which is why
    // content()[1] means Foxtrot below.
    controller().removeObject(controller().arrangedObjects()[0]);
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed.at(0).at(1).toInt(), 0);
    EXPECT_EQ(rowTitles().join(u' '), u"Charlie Delta Foxtrot"_s);
    EXPECT_EQ(titlesOf(controller().selectedObjects()), QStringList{u"Delta"_s});
    // Removing an item the list does not hold changes nothing and sends no signal.
    controller().removeObject(makeTrack(u"Stranger"_s));
    EXPECT_EQ(removed.size(), 1);
    EXPECT_EQ(resets.size(), 0);

    // Adds to the selection without dropping Delta, which has been selected since the click at the
    // start.
    controller().addSelectedObjects({controller().content()[1], charlie});
    EXPECT_EQ(titlesOf(controller().selectedObjects()),
              (QStringList{u"Charlie"_s, u"Delta"_s, u"Foxtrot"_s}));
}

TEST_F(MyTableTabTest, ShowNewArrayAppliesTheSearchTypedBeforeAndANullListEmptiesTheTable) {
    // Typed while the table is still empty; the search must apply to the list that arrives later.
    typeSearch(u"love"_s);
    TrackList tracks{makeTrack(u"Love Me Do"_s), makeTrack(u"Yesterday"_s), makeTrack(u"Lovely Rita"_s)};
    auto handed = std::make_shared<ItemList>(tracks.begin(), tracks.end());
    // Watches the list without keeping it alive. The test gives its own pointer away in the next
    // call, so the list can survive only if the view holds on to it.
    std::weak_ptr<ItemList> watch = handed;
    tab->showNewArray(std::move(handed));
    EXPECT_TRUE(watch.expired()) << "the view keeps nothing of the list it was handed";
    EXPECT_EQ(rowTitles(), (QStringList{u"Love Me Do"_s, u"Lovely Rita"_s}));
    EXPECT_EQ(countLine(), u"Selected 0 out of 2"_s) << "the count is of the filtered list";
    ASSERT_EQ(controller().content().size(), 3u);
    // Compares pointers, so a copy of the track with equal values would fail.
    EXPECT_EQ(controller().content()[1], tracks[1]) << "the content holds the records themselves";

    // A null list counts as an empty one: the rows, the content and the count line all go to zero.
    tab->showNewArray(std::shared_ptr<ItemList>());
    EXPECT_EQ(controller().content().size(), 0u);
    EXPECT_EQ(table().model()->rowCount(), 0);
    EXPECT_EQ(countLine(), u"Selected 0 out of 0"_s);
}

TEST_F(MyTableTabTest, AConnectionEmptiesTheTableBeforeTheViewLoads) {
    install({makeTrack(u"Old"_s), makeTrack(u"Older"_s)});
    // With a row selected beforehand, the last check shows that the selection is cleared along
    // with the rows.
    clickRow(0);
    tab->activate();
    NotificationCenter::defaultCenter().postNotificationName(Notifications::connected);
    // Activating the tab and then connecting leads to one load in total.
    EXPECT_EQ(tab->loads, 1);
    EXPECT_EQ(tab->rowsWhenLoading, 0);
    EXPECT_TRUE(controller().content().empty());
    EXPECT_FALSE(controller().selectionModel()->hasSelection());
}

TEST_F(MyTableTabTest, AViewMayGiveItsOwnKindOfTable) {
    OwnTableTab own;
    own.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&own));
    ASSERT_NE(dynamic_cast<OwnTable*>(own.njbTable()), nullptr);
    own.showNewArray(std::make_shared<TrackList>(TrackList{makeTrack(u"b"_s), makeTrack(u"A"_s)}));
    // Table and controller must share one selection model, or the rows highlighted in the table
    // and the controller's selected objects could drift apart.
    EXPECT_EQ(own.njbTable()->selectionModel(), own.arrayController()->selectionModel());
    QHeaderView* header = own.njbTable()->horizontalHeader();
    // The list is installed as b, A, so a click that sorts is visible in row 0. The first section
    // starts at the left edge, so half its width is its middle.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionSize(0) / 2, header->height() / 2));
    EXPECT_EQ(own.njbTable()->model()->data(own.njbTable()->model()->index(0, 0)).toString(), u"A"_s);
    QTest::keyClicks(own.njbSearchField(), u"b"_s);
    EXPECT_EQ(own.itemCountField()->text(), u"Selected 0 out of 1"_s);
}

// Replaces one selected track in various settings and compares rows, content, count and selection.
// With the artist sort, A becoming "Bob" ties with D and goes ahead of it, since it stands earlier
// in the list: B C A D. With the track number sort, the rows start as B C D A; when A's number
// falls from 2 to 1 all four tie, and list order gives A B C D.
TEST_F(MyTableTabTest, AReplacedTrackKeepsItsPlaceUnlessItsNewValuesMoveItOrTheSearchDropsIt) {
    // Three tracks by one artist among others: a sort on the artist ties them, and they keep the list's own
    // order among themselves. On the track number the first comes last, the others tie.
    const struct {
        const char* what;
        int header; // -1: the list's own order
        QString search;
        int replaced;  // index into the installed list
        QString title; // the replacement's
        QString artist;
        quint32 trackNumber;
        QString rows; // titles in the order shown afterwards
        QString count;
    } cases[] = {
        {"the list's own order", -1, {}, 1, u"B2"_s, u"Ann"_s, 1, u"A B2 C D"_s, u"Selected 1 out of 4"_s},
        {"tied on the sorted column",
         1,
         {},
         0,
         u"A2"_s,
         u"Ann"_s,
         2,
         u"A2 B C D"_s,
         u"Selected 1 out of 4"_s},
        {"a new key moves it", 1, {}, 0, u"A"_s, u"Zed"_s, 2, u"B C D A"_s, u"Selected 1 out of 4"_s},
        {"a new key that ties goes by the list's order",
         1,
         {},
         0,
         u"A"_s,
         u"Bob"_s,
         2,
         u"B C A D"_s,
         u"Selected 1 out of 4"_s},
        {"a tie with its neighbour that the list's order puts behind it",
         2,
         {},
         0,
         u"A"_s,
         u"Ann"_s,
         1,
         u"A B C D"_s,
         u"Selected 1 out of 4"_s},
        {"the search lets it go", -1, u"ann"_s, 2, u"C"_s, u"Cy"_s, 1, u"A B"_s, u"Selected 0 out of 2"_s},
        {"the search lets it in", -1, u"ann"_s, 3, u"D"_s, u"Ann"_s, 1, u"A B C D"_s,
         u"Selected 0 out of 4"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TrackList tracks{makeTrack(u"A"_s, u"Ann"_s, {}, {}, 2), makeTrack(u"B"_s, u"Ann"_s, {}, {}, 1),
                               makeTrack(u"C"_s, u"Ann"_s, {}, {}, 1),
                               makeTrack(u"D"_s, u"Bob"_s, {}, {}, 1)};
        // A fresh tab for each case, so no sort, search or selection is left over from the one
        // before.
        tab = std::make_unique<TrackTableTab>();
        tab->resize(900, 500);
        tab->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tab.get()));
        // Lives inside the loop body, so it is gone before the next case replaces the tab and its
        // model.
        QAbstractItemModelTester tester(&controller(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        install(tracks);
        if (c.header >= 0)
            clickHeader(c.header);
        typeSearch(c.search);
        // Selects the track only if the search shows it. D is hidden at first under "ann", so it
        // comes back unselected in the last case.
        controller().addSelectedObjects({tracks[std::size_t(c.replaced)]});
        auto replacement = makeTrack(c.title, c.artist, {}, {}, c.trackNumber);
        controller().replaceObject(tracks[std::size_t(c.replaced)], replacement);
        tab->showItemCounts();
        EXPECT_EQ(rowTitles().join(u' '), c.rows);
        EXPECT_EQ(controller().content()[std::size_t(c.replaced)], replacement)
            << "the replacement takes the old one's place in the list";
        // Placing the single row must lead to the same order as arranging the whole content from
        // scratch.
        EXPECT_EQ(controller().arrangedObjects(), controller().arrangeObjects(controller().content()));
        EXPECT_EQ(countLine(), c.count);
        // Under these searches the chosen track is either hidden before or after the change.
        EXPECT_EQ(controller().selectedObjects(), c.search.isEmpty() ? ItemList{replacement} : ItemList{});
    }
}

TEST_F(MyTableTabTest, TheModelTesterFindsNothingWrongThroughEveryChange) {
    // Declared before the tester, so the handler is in place when the first warning can come and
    // is removed only after the tester has gone.
    ModelTesterWarnings warnings;
    ModelTesterWarnings::failures().clear();
    QAbstractItemModelTester tester(&controller(), QAbstractItemModelTester::FailureReportingMode::Warning);

    TrackList tracks;
    // 37 and 150 have no common factor, so the titles are T0 to T149, each once, in shuffled
    // order: i = 1 gives T37 and i = 5 gives T35. Sorting by title therefore really moves rows.
    for (int i = 0; i < 150; ++i)
        tracks.push_back(
            makeTrack(u"T%1"_s.arg((i * 37) % 150), i % 2 ? u"odd"_s : u"even"_s, {}, {}, quint32(i)));
    install(tracks);
    // Of these, number 3 is "odd", while 4 and 90 are "even". The search below hides the last two
    // while they are selected.
    controller().addSelectedObjects({tracks[3], tracks[4], tracks[90]});
    clickHeader(0);
    clickHeader(0);
    typeSearch(u"odd"_s);
    clickHeader(2);
    // The changes now run with both a search and a sort on the track number in force. The new
    // track ties with the existing number 7.
    controller().addObject(makeTrack(u"new"_s, u"odd"_s, {}, {}, 7));
    controller().removeObject(tracks[3]);
    // The replacement has no track number, so its key falls from 5 to 0 and its row has to move to
    // the front.
    controller().replaceObject(tracks[5], makeTrack(u"again"_s, u"odd"_s));
    controller().sort(-1);
    typeSearch(QString());
    controller().removeAll();
    EXPECT_TRUE(ModelTesterWarnings::failures().isEmpty())
        << ModelTesterWarnings::failures().join(u'\n').toStdString();
}

TEST_F(MyTableTabTest, ALongListIsShownWithoutMeasuringEveryRow) {
    TrackList tracks;
    for (int i = 0; i < 20000; ++i)
        tracks.push_back(makeTrack(u"Track %1"_s.arg(i)));
    install(tracks);
    clickHeader(0);
    // Lets the pending layout and paint events run, and the repaint after it draws the rows at
    // once, so the titles have been asked for before they are counted.
    QApplication::processEvents();
    table().viewport()->repaint();
    EXPECT_EQ(table().model()->rowCount(), 20000);
    // Guards the limit below: with nothing painted at all it would hold without proving anything.
    EXPECT_FALSE(tab->shown.empty());
    // 500 is far more than a window 500 pixels high can show and far less than 20000. The sort
    // does not disturb the count, because it compares by the key function, which records nothing.
    EXPECT_LT(tab->shown.size(), 500u) << "only the visible rows are asked for";
}

} // namespace
