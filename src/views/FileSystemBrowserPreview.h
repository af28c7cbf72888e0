#pragma once

#include <QWidget>

class QFormLayout;
class QLabel;

// The last column of the file browser when a file is chosen: the file's icon, its whole name, its kind, size
// and the time it was last changed, instead of an empty column. For a song (MP3, WMA, WAV, FLAC, Ogg, Opus,
// M4A) its title, artist, album and length as well, as far as the file holds them, and its album art in
// place of the icon.
class FileSystemBrowserPreview : public QWidget {
    Q_OBJECT
public:
    explicit FileSystemBrowserPreview(QWidget* parent = nullptr);

    void showFile(const QString& path);
    QString shownPath() const { return m_path; }
    // The song rows' texts, empty where the file gives none; and whether the album art is shown.
    QString titleText() const;
    QString artistText() const;
    QString albumText() const;
    QString lengthText() const;
    bool showsArt() const { return m_showsArt; }

private:
    void showSong(const QString& path, const QPixmap& icon);

    QString m_path;
    QLabel* m_icon;
    QLabel* m_name;
    QLabel* m_kind;
    QLabel* m_size;
    QLabel* m_modified;
    QLabel* m_title;
    QLabel* m_artist;
    QLabel* m_album;
    QLabel* m_length;
    QFormLayout* m_details;
    bool m_showsArt = false;
};
