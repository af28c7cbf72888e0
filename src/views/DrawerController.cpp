/*
 * Runs a dockable panel that shows the tags and art of one track, the values several tracks have
 * in common, or the name and size of a data file. Showing something new clears the panel, fills
 * the fields and records the tracks on show; writeTag later reads the fields against that record
 * and hands the edits to the registered operation. Art that a track does not hold yet is read on a
 * thread and dropped if another track is on show by then. The panel's edge, size and open state
 * come from the preferences and go back to them when the application terminates.
 */
#include "views/DrawerController.h"

#include "model/DataFile.h"
#include "model/Track.h"
#include "platform/Notifications.h"
#include "preferences/Preferences.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDockWidget>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

// The side of the whole art label, frame included; showImage scales to the smaller area inside the
// frame.
constexpr int artBoxSide = 180;

// A number that names no edge docks the panel on the right, so an unexpected stored value still
// gives a usable place.
Qt::DockWidgetArea areaForEdge(int edge) {
    switch (edge) {
    case DrawerController::LeftEdge:
        return Qt::LeftDockWidgetArea;
    case DrawerController::BottomEdge:
        return Qt::BottomDockWidgetArea;
    case DrawerController::TopEdge:
        return Qt::TopDockWidgetArea;
    default:
        return Qt::RightDockWidgetArea;
    }
}

// The inverse of areaForEdge, with the same fallback to the right, so that an edge that is saved
// and read back names the same area.
int edgeForArea(Qt::DockWidgetArea area) {
    switch (area) {
    case Qt::LeftDockWidgetArea:
        return DrawerController::LeftEdge;
    case Qt::BottomDockWidgetArea:
        return DrawerController::BottomEdge;
    case Qt::TopDockWidgetArea:
        return DrawerController::TopEdge;
    default:
        return DrawerController::RightEdge;
    }
}

// A field the user cannot type into is drawn on the panel's own ground, as the desktop draws read-only text,
// so that it does not look like one to edit.
void setFieldReadOnly(QLineEdit* field, bool readOnly) {
    field->setReadOnly(readOnly);
    QPalette palette = field->palette();
    // The desktop's palette is fetched afresh because the field's own Base may already have been
    // replaced by an earlier call; taking it from there could not bring the editable look back.
    const QPalette standard = QApplication::palette(field);
    palette.setBrush(QPalette::Base,
                     readOnly ? standard.brush(QPalette::Window) : standard.brush(QPalette::Base));
    field->setPalette(palette);
}

// An untagged file has no track number or year: the field stays empty rather than saying 0.
QString numberText(quint32 number) {
    return number == 0 ? QString() : QString::number(number);
}

QLineEdit* makeField(const QString& name, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    return field;
}

} // namespace

DrawerController::DrawerController(QMainWindow* window, std::shared_ptr<Preferences> preferences,
                                   QObject* parent)
    : QObject(parent), m_preferences(std::move(preferences)), m_window(window) {
    m_drawerWindow = new QDockWidget(tr("Track Info"), window);
    m_drawerWindow->setObjectName(u"drawerWindow"_s);
    // A floating panel has no edge to come back to.
    m_drawerWindow->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    m_drawerWindow->setAllowedAreas(Qt::AllDockWidgetAreas);

    // The panel scrolls rather than forcing its height on the window when it lies along the top or bottom.
    m_content = new QScrollArea(m_drawerWindow);
    m_content->setObjectName(u"drawerContent"_s);
    m_content->setWidgetResizable(true);
    m_content->setFrameShape(QFrame::NoFrame);
    auto* panel = new QWidget(m_content);
    m_layout = new QBoxLayout(QBoxLayout::TopToBottom, panel);

    m_imageView = new QLabel(panel);
    m_imageView->setObjectName(u"imageView"_s);
    m_imageView->setFixedSize(artBoxSide, artBoxSide);
    m_imageView->setFrameShape(QFrame::StyledPanel);
    m_imageView->setAlignment(Qt::AlignCenter);
    m_imageView->setAccessibleName(tr("Album art"));
    m_layout->addWidget(m_imageView, 0, Qt::AlignHCenter | Qt::AlignTop);

    m_titleField = makeField(u"titleField"_s, panel);
    m_artistField = makeField(u"artistField"_s, panel);
    m_albumField = makeField(u"albumField"_s, panel);
    m_genreField = makeField(u"genreField"_s, panel);
    m_trackNumberField = makeField(u"trackNumberField"_s, panel);
    m_yearField = makeField(u"yearField"_s, panel);
    m_codecField = makeField(u"codecField"_s, panel);
    m_lengthField = makeField(u"lengthField"_s, panel);
    m_filesizeField = makeField(u"filesizeField"_s, panel);
    // These stay read-only for good: setEnableAll switches the read-only state of the six tag
    // fields only.
    for (QLineEdit* field : {m_codecField, m_lengthField, m_filesizeField})
        setFieldReadOnly(field, true);

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The buddy makes the letter after "&" in the caption move the focus to the field. The label
    // is handed back so that it can be greyed together with its field.
    const auto addRow = [&](const QString& caption, QLineEdit* field) {
        auto* label = new QLabel(caption, panel);
        label->setBuddy(field);
        form->addRow(label, field);
        return label;
    };
    m_titleLabel = addRow(tr("&Title:"), m_titleField);
    m_artistLabel = addRow(tr("&Artist:"), m_artistField);
    m_albumLabel = addRow(tr("Al&bum:"), m_albumField);
    m_genreLabel = addRow(tr("&Genre:"), m_genreField);
    m_trackNumberLabel = addRow(tr("Trac&k:"), m_trackNumberField);
    m_yearLabel = addRow(tr("&Year:"), m_yearField);
    m_codecLabel = addRow(tr("Codec:"), m_codecField);
    m_lengthLabel = addRow(tr("Length:"), m_lengthField);
    m_filesizeLabel = addRow(tr("Size:"), m_filesizeField);
    auto* column = new QVBoxLayout;
    column->addLayout(form);

    m_writeTagButton = new QPushButton(tr("&Write Tag"), panel);
    m_writeTagButton->setObjectName(u"writeTagButton"_s);
    m_writeTagButton->setToolTip(tr("Write the edited tags to the track"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_writeTagButton);
    column->addLayout(buttons);
    column->addStretch(1);
    m_layout->addLayout(column, 1);
    m_content->setWidget(panel);
    m_drawerWindow->setWidget(m_content);

    m_toggleButton = new QToolButton(window);
    m_toggleButton->setObjectName(u"toggleButton"_s);
    m_toggleButton->setCheckable(true);
    m_toggleButton->setAutoRaise(true);
    m_toggleButton->setText(tr("Track Info"));
    m_toggleButton->setIcon(QIcon::fromTheme(u"document-properties"_s));
    m_toggleButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toggleButton->setToolTip(tr("Show or hide the track information"));
    window->statusBar()->addPermanentWidget(m_toggleButton);

    m_contentSize = m_preferences->drawerContentSize();
    window->addDockWidget(areaForEdge(m_preferences->drawerEdge()), m_drawerWindow);
    // The panel stays closed after construction; awakeFromNib opens it if the preferences say so.
    m_drawerWindow->hide();
    m_toggleButton->setChecked(false);

    // The filter on the dock keeps the button in step and restores the size; the one on the
    // content follows later resizes.
    m_drawerWindow->installEventFilter(this);
    m_content->installEventFilter(this);
    // Along the top or bottom the art goes beside the fields.
    connect(m_drawerWindow, &QDockWidget::dockLocationChanged, this, [this](Qt::DockWidgetArea area) {
        const bool across = area == Qt::TopDockWidgetArea || area == Qt::BottomDockWidgetArea;
        m_layout->setDirection(across ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    });
    // It has to be clicked and not toggled: setDrawerOpen calls setChecked, which emits toggled
    // but not clicked, so the button's update cannot start another toggle.
    connect(m_toggleButton, &QToolButton::clicked, this, [this] { toggleDrawer(); });
    connect(m_writeTagButton, &QPushButton::clicked, this, [this] { writeTag(); });

    NotificationCenter::defaultCenter().addObserver(
        this, Notifications::appTerminating, [this](const Notification& n) { applicationTerminating(n); });
    disableAll();
}

// Destroying a QThread that still runs aborts the program, so each loader is waited for, which can
// block until its artwork file is read. Disconnecting first keeps the finished handler from
// touching the list or the controller; a loader whose handler has not run yet is still in the list
// and is deleted here.
DrawerController::~DrawerController() {
    NotificationCenter::defaultCenter().removeObserver(this);
    for (QThread* loader : m_imageLoaders) {
        loader->disconnect(this);
        loader->wait();
        delete loader;
    }
}

// Brings back the saved state of the panel. Clearing m_sizeRestored makes the next Show event
// apply the stored size, and until then resizes do not overwrite it. A closed panel is docked on
// its edge too, so that it opens there later.
void DrawerController::awakeFromNib() {
    m_contentSize = m_preferences->drawerContentSize();
    m_sizeRestored = false;
    if (m_preferences->showDrawer()) {
        openOnEdge(m_preferences->drawerEdge());
    } else {
        m_window->addDockWidget(areaForEdge(m_preferences->drawerEdge()), m_drawerWindow);
        setDrawerOpen(false);
    }
    disableAll();
}

void DrawerController::openOnEdge(int edge) {
    m_window->addDockWidget(areaForEdge(edge), m_drawerWindow);
    setDrawerOpen(true);
}

// The one place that opens or closes the panel from code; the button is set along with it, so both
// agree whoever asked.
void DrawerController::setDrawerOpen(bool open) {
    m_drawerWindow->setVisible(open);
    m_toggleButton->setChecked(open);
}

bool DrawerController::isOpen() const {
    // Hidden by the user or by us; a window not yet shown leaves an open panel open.
    return !m_drawerWindow->isHidden();
}

// Asks the window where the panel is docked now, so a panel dragged to another edge by the user is
// answered, and saved, with its new place.
int DrawerController::drawerEdge() const {
    return edgeForArea(m_window->dockWidgetArea(m_drawerWindow));
}

// Closes the panel while a view without contents for it is on show, and brings back the earlier
// state afterwards. For example, an open panel is remembered as open when such a view appears,
// then hidden, then opened again on return.
void DrawerController::setShownViewFillsDrawer(bool fills) {
    // A repeated call must not get past here: a second call with false would find the panel
    // already closed by the first and remember that in place of the user's choice.
    if (fills == m_shownViewFills)
        return;
    if (!fills)
        m_openWhereFilled = isOpen();
    m_shownViewFills = fills;
    setDrawerOpen(fills ? m_openWhereFilled : false);
}

void DrawerController::toggleDrawer() {
    setDrawerOpen(!isOpen());
}

void DrawerController::drawerDidClose() {
    m_toggleButton->setChecked(false);
}

// Only watches: each event goes on to the base class and none is swallowed.
bool DrawerController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_drawerWindow) {
        switch (event->type()) {
        // The ToParent events follow the panel's own hiding and showing, not the main window's, so
        // minimising the window does not uncheck the button.
        case QEvent::HideToParent:
            // Closed with its own close button, or by toggleDrawer.
            drawerDidClose();
            break;
        case QEvent::ShowToParent:
            m_toggleButton->setChecked(true);
            break;
        case QEvent::Show:
            // The first time the panel is laid out in a shown window it takes the size it had last time;
            // until then the layout's own sizes are not the user's.
            if (!m_sizeRestored) {
                // Set before the resize below, so that the content's new size is already recorded
                // by the Resize branch and a later Show does not undo what the user has dragged
                // since.
                m_sizeRestored = true;
                // The stored size is the content's; the panel adds its frame and title around it.
                const bool horizontal = drawerEdge() == LeftEdge || drawerEdge() == RightEdge;
                // Only the extent across the edge is set: the width at the left or right, the
                // height at the top or bottom. With a stored width of 240, a panel 262 wide and
                // its content 250 wide, the 12 around the content are added and 252 is asked for.
                const int size =
                    horizontal
                        ? qRound(m_contentSize.width()) + m_drawerWindow->width() - m_content->width()
                        : qRound(m_contentSize.height()) + m_drawerWindow->height() - m_content->height();
                m_window->resizeDocks({m_drawerWindow}, {size}, horizontal ? Qt::Horizontal : Qt::Vertical);
            }
            break;
        default:
            break;
        }
    } else if (watched == m_content && event->type() == QEvent::Resize && m_sizeRestored &&
               m_content->isVisible()) {
        m_contentSize = QSizeF(m_content->size());
    }
    return QObject::eventFilter(watched, event);
}

void DrawerController::applicationTerminating(const Notification&) {
    // While the view on show does not fill the panel, it was closed by setShownViewFillsDrawer, so
    // the remembered state is saved and not the present one.
    m_preferences->setShowDrawer(m_shownViewFills ? isOpen() : m_openWhereFilled);
    m_preferences->setDrawerContentSize(m_contentSize);
    m_preferences->setDrawerEdge(drawerEdge());
}

// Forgets the displayed tracks as well as the texts. The show methods therefore record their
// tracks after calling this, and a picture still loading for the previous track no longer matches
// when it arrives. Whether widgets are enabled is left as it was.
void DrawerController::clearAll() {
    for (QLineEdit* field : {m_titleField, m_artistField, m_albumField, m_genreField, m_trackNumberField,
                             m_yearField, m_codecField, m_lengthField, m_filesizeField}) {
        field->clear();
        field->setPlaceholderText(QString());
    }
    showImage({});
    m_displayedTrack.reset();
    m_displayedTracks.clear();
    m_mixedFields.clear();
    m_writeTagButton->setToolTip(tr("Write the edited tags to the track"));
}

// Greys or wakes the captions and the write button along with the fields. Codec, length and size
// are enabled too but never become editable, which is why the second loop leaves them out.
void DrawerController::setEnableAll(bool flag) {
    for (QWidget* widget : std::initializer_list<QWidget*>{
             m_titleField, m_artistField, m_albumField, m_genreField, m_trackNumberField, m_yearField,
             m_codecField, m_lengthField, m_filesizeField, m_writeTagButton, m_titleLabel, m_artistLabel,
             m_albumLabel, m_genreLabel, m_trackNumberLabel, m_yearLabel, m_codecLabel, m_lengthLabel,
             m_filesizeLabel})
        widget->setEnabled(flag);
    for (QLineEdit* field :
         {m_titleField, m_artistField, m_albumField, m_trackNumberField, m_genreField, m_yearField})
        setFieldReadOnly(field, !flag);
}

// With no tracks recorded any more, displayedTagEdits comes back empty and writeTag has nothing to
// hand on.
void DrawerController::disableAll() {
    setEnableAll(false);
    clearAll();
}

// Touches the button alone; the fields keep their text and their editable state.
void DrawerController::disableWrite() {
    m_writeTagButton->setEnabled(false);
}

void DrawerController::showTrack(const std::shared_ptr<Track>& track) {
    if (!track) {
        // Nothing to show is the empty panel, not whatever was shown before.
        disableAll();
        return;
    }
    // Choosing the same track again keeps what the user has typed but not yet written. The test
    // compares pointers, so tags changed inside the same Track object do not refresh the fields
    // here.
    if (track == m_displayedTrack)
        return;
    clearAll();
    enableAll();
    m_artistField->setText(track->artist());
    m_albumField->setText(track->album());
    m_genreField->setText(track->genre());
    m_titleField->setText(track->title());
    m_codecField->setText(track->fileTypeString());
    m_lengthField->setText(track->lengthString());
    m_filesizeField->setText(track->filesizeString());
    m_trackNumberField->setText(numberText(track->trackNumber()));
    m_yearField->setText(numberText(track->year()));
    // Setting a text leaves the cursor at its end, which would scroll a long title to its last
    // letters; this shows the beginning.
    for (QLineEdit* field : {m_titleField, m_artistField, m_albumField, m_genreField})
        field->setCursorPosition(0);
    // m_displayedTrack is set only while a single track is on show, and displayedTagEdits tells
    // the two cases apart by it. The list is kept in step for the comparison in showTracks.
    m_displayedTrack = track;
    m_displayedTracks = {track};
    if (track->holdsImage())
        showImage(track->image());
    else
        loadImage(track);
}

// Null entries are dropped first, and what is left decides: none or one goes to showTrack, two or
// more are shown together, without art. m_displayedTrack stays null in the latter case.
void DrawerController::showTracks(const std::vector<std::shared_ptr<Track>>& tracks) {
    std::vector<std::shared_ptr<Track>> shown;
    shown.reserve(tracks.size());
    for (const std::shared_ptr<Track>& track : tracks)
        if (track)
            shown.push_back(track);
    if (shown.size() < 2) {
        showTrack(shown.empty() ? nullptr : shown.front());
        return;
    }
    // The order counts in this comparison: the same tracks in another order are shown anew, and
    // typed text is lost.
    if (shown == m_displayedTracks)
        return;
    clearAll();
    enableAll();
    // A value that all tracks share goes in as text; otherwise the field stays empty with a
    // placeholder and is noted as mixed. Two years of 1999 give "1999", while 1999 and 2001 give
    // "Mixed". Numbers are compared as shown, so a year of 0 on all tracks counts as a shared
    // empty text.
    const auto showShared = [&](QLineEdit* field, const auto& value) {
        const QString first = value(*shown.front());
        const bool shared =
            std::all_of(shown.begin() + 1, shown.end(),
                        [&](const std::shared_ptr<Track>& track) { return value(*track) == first; });
        if (shared) {
            field->setText(first);
            field->setCursorPosition(0);
        } else {
            field->setPlaceholderText(tr("Mixed"));
            m_mixedFields.push_back(field);
        }
    };
    showShared(m_titleField, [](const Track& t) { return t.title(); });
    showShared(m_artistField, [](const Track& t) { return t.artist(); });
    showShared(m_albumField, [](const Track& t) { return t.album(); });
    showShared(m_genreField, [](const Track& t) { return t.genre(); });
    showShared(m_trackNumberField, [](const Track& t) { return numberText(t.trackNumber()); });
    showShared(m_yearField, [](const Track& t) { return numberText(t.year()); });
    showShared(m_codecField, [](const Track& t) { return t.fileTypeString(); });
    showShared(m_lengthField, [](const Track& t) { return t.lengthString(); });
    showShared(m_filesizeField, [](const Track& t) { return t.filesizeString(); });
    m_displayedTracks = std::move(shown);
    // clearAll puts the wording for a single track back when something else is shown.
    m_writeTagButton->setToolTip(
        tr("Write the fields typed into to all %1 chosen tracks").arg(m_displayedTracks.size()));
}

bool DrawerController::isMixed(const QLineEdit* field) const {
    return std::find(m_mixedFields.begin(), m_mixedFields.end(), field) != m_mixedFields.end();
}

// Starts a loader for each call without cancelling earlier ones, so several may run at once when
// the user moves quickly through tracks; the check in the finished handler sorts out the late
// ones.
void DrawerController::loadImage(const std::shared_ptr<Track>& track) {
    // The artwork file is read and decoded on a thread of its own; it is shown only if its track still is.
    // Handed over under a lock of its own: the signal's way between the threads is not one a race checker
    // can see.
    struct Result {
        std::mutex mutex;
        QImage image;
    };
    // The path is taken here, on the calling thread, so the loader works on its own copy and never
    // touches the track.
    const QString path = track->itcFilePath();
    // Both lambdas share ownership of the result, so it lives until the last of them is gone,
    // whichever thread that is.
    auto result = std::make_shared<Result>();
    QThread* loader = QThread::create([path, result] {
        QImage image = Track::imageFromItcFile(path);
        const std::lock_guard lock(result->mutex);
        result->image = std::move(image);
    });
    m_imageLoaders.push_back(loader);
    // A weak pointer lets the track go while its art is loading. It also cannot be mistaken for a
    // new track that happens to get the same address, as a raw pointer could.
    std::weak_ptr<Track> shown = track;
    // With this object as context, the handler runs on the controller's thread, where the list and
    // the widgets may be touched. The connection is made before start, so a quick loader's signal
    // is not missed.
    connect(loader, &QThread::finished, this, [this, loader, result, shown] {
        // Taken off the list before deleteLater, or the destructor could wait for and delete the
        // same thread again.
        std::erase(m_imageLoaders, loader);
        loader->deleteLater();
        QImage image;
        {
            const std::lock_guard lock(result->mutex);
            image = std::move(result->image);
        }
        // If no picture could be read, the null image merely leaves the art box empty.
        if (const auto stillShown = shown.lock(); stillShown && stillShown == m_displayedTrack)
            showImage(image);
    });
    loader->start();
}

// Starts from the disabled, empty panel and wakes only the name and size. The write button stays
// grey and no track is on record, so nothing can be written for a data file.
void DrawerController::showDataFile(const std::shared_ptr<DataFile>& file) {
    disableAll();
    if (!file)
        return;
    for (QWidget* widget :
         std::initializer_list<QWidget*>{m_titleField, m_filesizeField, m_titleLabel, m_filesizeLabel})
        widget->setEnabled(true);
    setFieldReadOnly(m_titleField, true);
    m_titleField->setText(file->filename());
    m_titleField->setCursorPosition(0);
    m_filesizeField->setText(file->sizeString());
    showImage({});
}

void DrawerController::showImage(const QImage& image) {
    if (image.isNull()) {
        m_imageView->clear();
        return;
    }
    // The picture is scaled in device pixels and then marked with the ratio, so it stays sharp on
    // dense screens. At a ratio of 2, an inside of 170 by 170 gives a box of 340; a 680 by 340
    // picture becomes 340 by 170 and is drawn 170 by 85. Smaller pictures are enlarged to the box.
    const qreal ratio = m_imageView->devicePixelRatioF();
    const QSize box = m_imageView->contentsRect().size() * ratio;
    QPixmap pixmap = QPixmap::fromImage(image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(ratio);
    m_imageView->setPixmap(pixmap);
}

// Reads the number at the start of a text and ignores what follows: " 7/12" gives 7, "+3" gives 3,
// and "abc" or an empty text gives 0, which the panel shows as an empty field.
quint32 DrawerController::leadingInteger(const QString& text) {
    qsizetype at = 0;
    while (at < text.size() && text.at(at).isSpace())
        ++at;
    bool negative = false;
    if (at < text.size() && (text.at(at) == u'-' || text.at(at) == u'+'))
        negative = text.at(at++) == u'-';
    quint64 value = 0;
    constexpr quint64 ceiling = std::numeric_limits<qint32>::max();
    // Capping after each digit keeps the value within 31 bits, so the next multiplication by ten
    // cannot overflow 64 bits however long the entry is. "99999999999" ends at 2147483647.
    for (; at < text.size() && text.at(at) >= u'0' && text.at(at) <= u'9'; ++at)
        value = std::min(ceiling, value * 10 + quint64(text.at(at).unicode() - u'0'));
    // The tag numbers are unsigned: a negative entry must not wrap round into a huge year.
    return negative ? 0 : quint32(value);
}

// Lays the six editable fields over a new Track made from the displayed one, which itself stays
// unchanged. Null when no single track is on show, so with several chosen tracks too.
std::shared_ptr<Track> DrawerController::displayedTrackInfo() const {
    if (!m_displayedTrack)
        return nullptr;
    auto info = Track::initWithTrack(*m_displayedTrack);
    info->setTitle(m_titleField->text());
    info->setArtist(m_artistField->text());
    info->setAlbum(m_albumField->text());
    info->setGenre(m_genreField->text());
    info->setTrackNumber(leadingInteger(m_trackNumberField->text()));
    info->setYear(leadingInteger(m_yearField->text()));
    return info;
}

std::vector<TagEdit> DrawerController::displayedTagEdits() const {
    // For a single track all six fields are taken as they stand, typed into or not, because they
    // were filled from that very track.
    if (m_displayedTrack)
        return {TagEdit{m_displayedTrack, displayedTrackInfo()}};
    // setText clears a field's modified flag, so only what the user typed since the tracks were shown counts.
    const auto typed = [this](const QLineEdit* field) {
        // A mixed field left empty is no edit, even if something was typed and erased again: each
        // track keeps its own value. Emptying a field that showed a shared value does count, and
        // clears that tag on all the tracks.
        return field->isModified() && !(isMixed(field) && field->text().isEmpty());
    };
    // One pair per chosen track, in the order shown, each with the original and its edited
    // version. If only "Jazz" was typed as the genre, every pair gets that genre and keeps its own
    // title, artist and other tags.
    std::vector<TagEdit> edits;
    edits.reserve(m_displayedTracks.size());
    for (const std::shared_ptr<Track>& track : m_displayedTracks) {
        auto edited = Track::initWithTrack(*track);
        if (typed(m_titleField))
            edited->setTitle(m_titleField->text());
        if (typed(m_artistField))
            edited->setArtist(m_artistField->text());
        if (typed(m_albumField))
            edited->setAlbum(m_albumField->text());
        if (typed(m_genreField))
            edited->setGenre(m_genreField->text());
        if (typed(m_trackNumberField))
            edited->setTrackNumber(leadingInteger(m_trackNumberField->text()));
        if (typed(m_yearField))
            edited->setYear(leadingInteger(m_yearField->text()));
        edits.push_back({track, std::move(edited)});
    }
    return edits;
}

// Replaces any earlier operation. The target is not passed to the operation; writeTag only checks
// that there is one, so a null target switches writing off.
void DrawerController::setWriteTagSelector(WriteTagSelector operation, QObject* target) {
    m_writeTagSelector = std::move(operation);
    m_writeTagTarget = target;
}

void DrawerController::writeTag() {
    if (!m_writeTagTarget || !m_writeTagSelector)
        return;
    // The operation is never called with an empty list, which is what a data file or an empty
    // panel yields.
    if (std::vector<TagEdit> edits = displayedTagEdits(); !edits.empty())
        m_writeTagSelector(edits);
}
