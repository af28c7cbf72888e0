#pragma once

#include "platform/NotificationCenter.h"
#include "views/TagEdit.h"

#include <QObject>
#include <QPointer>
#include <QSizeF>

#include <functional>
#include <memory>
#include <vector>

class DataFile;
class QBoxLayout;
class Preferences;
class QDockWidget;
class QLabel;
class QLineEdit;
class QMainWindow;
class QPushButton;
class QScrollArea;
class QThread;
class QToolButton;
class QWidget;
class Track;

// The track information panel docked to the main window: the tags of the tracks selected in the shown view,
// editable and written back through whoever registered for it, or the name and size of a data file. With
// several tracks chosen a field shows the value they share, or is empty with "Mixed" in it, and a write
// changes only the fields typed into. Whether it is open, its size and its edge are kept in the preferences
// across runs. Main thread only.
class DrawerController : public QObject {
    Q_OBJECT
public:
    using WriteTagSelector = std::function<void(const std::vector<TagEdit>&)>;

    // The edges as the preferences store them.
    enum Edge { LeftEdge = 0, BottomEdge = 1, RightEdge = 2, TopEdge = 3 };

    // Builds the panel into the window (dock and toggle button in its status area), closed and empty.
    DrawerController(QMainWindow* window, std::shared_ptr<Preferences> preferences,
                     QObject* parent = nullptr);
    ~DrawerController() override;

    // Restores size, open state and edge from the preferences; the panel starts empty and disabled.
    void awakeFromNib();

    void showTrack(const std::shared_ptr<Track>& track);
    // One track as showTrack shows it; several with the fields they share.
    void showTracks(const std::vector<std::shared_ptr<Track>>& tracks);
    void showDataFile(const std::shared_ptr<DataFile>& file);
    void clearAll();
    void setEnableAll(bool flag);
    void enableAll() { setEnableAll(true); }
    void disableAll();
    void disableWrite();
    bool isOpen() const;
    // A copy of the shown track carrying the fields' texts; null unless exactly one track is shown.
    std::shared_ptr<Track> displayedTrackInfo() const;
    // Each shown track with the copy a write sends for it: for one track the fields' texts, for several the
    // fields typed into (a mixed field emptied again reads "Mixed" and is left alone).
    std::vector<TagEdit> displayedTagEdits() const;
    // Whether the field stands for several tracks' differing values.
    bool isMixed(const QLineEdit* field) const;
    // What the write button calls; nothing is called once target is gone.
    void setWriteTagSelector(WriteTagSelector operation, QObject* target);

    // The shown view: one that never fills the panel closes it, and the next view that does finds it as the
    // user left it there. What is kept across runs is the state in those views.
    void setShownViewFillsDrawer(bool fills);
    void toggleDrawer();
    void drawerDidClose();
    void writeTag();
    void applicationTerminating(const Notification& notification);

    // The one track shown; null when none or several are.
    const std::shared_ptr<Track>& displayedTrack() const { return m_displayedTrack; }
    const std::vector<std::shared_ptr<Track>>& displayedTracks() const { return m_displayedTracks; }
    // The edge the panel is docked on now.
    int drawerEdge() const;
    // Docks the panel on the edge (an unknown code means the right edge) and opens it.
    void openOnEdge(int edge);

    QDockWidget* drawerWindow() const { return m_drawerWindow; }
    QToolButton* toggleButton() const { return m_toggleButton; }
    QPushButton* writeTagButton() const { return m_writeTagButton; }
    QLineEdit* albumField() const { return m_albumField; }
    QLineEdit* artistField() const { return m_artistField; }
    QLineEdit* codecField() const { return m_codecField; }
    QLineEdit* filesizeField() const { return m_filesizeField; }
    QLineEdit* genreField() const { return m_genreField; }
    QLineEdit* lengthField() const { return m_lengthField; }
    QLineEdit* titleField() const { return m_titleField; }
    QLineEdit* trackNumberField() const { return m_trackNumberField; }
    QLineEdit* yearField() const { return m_yearField; }
    QLabel* imageView() const { return m_imageView; }
    QLabel* titleLabel() const { return m_titleLabel; }
    QLabel* filesizeLabel() const { return m_filesizeLabel; }

    // The number at the start of text after any blanks, as the tag fields are read: 0 without one, and
    // never below 0.
    static quint32 leadingInteger(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setDrawerOpen(bool open);
    void showImage(const QImage& image);
    void loadImage(const std::shared_ptr<Track>& track);

    QLineEdit* m_albumField = nullptr;
    QLineEdit* m_artistField = nullptr;
    QLineEdit* m_codecField = nullptr;
    QDockWidget* m_drawerWindow = nullptr;
    QLineEdit* m_filesizeField = nullptr;
    QLineEdit* m_genreField = nullptr;
    QLineEdit* m_lengthField = nullptr;
    QLineEdit* m_titleField = nullptr;
    QToolButton* m_toggleButton = nullptr;
    QLineEdit* m_trackNumberField = nullptr;
    QPushButton* m_writeTagButton = nullptr;
    QLineEdit* m_yearField = nullptr;
    std::shared_ptr<Preferences> m_preferences;
    QLabel* m_albumLabel = nullptr;
    QLabel* m_artistLabel = nullptr;
    QLabel* m_codecLabel = nullptr;
    QLabel* m_filesizeLabel = nullptr;
    QLabel* m_lengthLabel = nullptr;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_trackNumberLabel = nullptr;
    QLabel* m_genreLabel = nullptr;
    QLabel* m_yearLabel = nullptr;
    QLabel* m_imageView = nullptr;
    WriteTagSelector m_writeTagSelector;
    QPointer<QObject> m_writeTagTarget;
    std::shared_ptr<Track> m_displayedTrack;
    std::vector<std::shared_ptr<Track>> m_displayedTracks;
    std::vector<const QLineEdit*> m_mixedFields;

    QMainWindow* m_window;
    QScrollArea* m_content = nullptr;
    QBoxLayout* m_layout = nullptr;
    QSizeF m_contentSize;
    bool m_sizeRestored = false;
    bool m_shownViewFills = true;
    bool m_openWhereFilled = false; // kept while a view that never fills the panel is shown
    // Artwork readers still running; waited for when the panel goes.
    std::vector<QThread*> m_imageLoaders;
};
