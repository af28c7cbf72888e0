#pragma once

#include "tools/AudioConverter.h"

#include <QSizeF>
#include <QString>

#include <memory>

class NJB;
class SettingsStore;

// The program's settings, read and written through one object. Defaults are registered at construction and
// never written to the store; five setters also hand the new value to the device object at once.
class Preferences {
public:
    explicit Preferences(SettingsStore* store = nullptr);
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    void setNJB(std::shared_ptr<NJB> njb) { m_theNJB = std::move(njb); }
    const std::shared_ptr<NJB>& theNJB() const { return m_theNJB; }
    SettingsStore& defaults() const { return *m_defaults; }

    void registerDefaults();

    bool connectOnStartup() const;
    void setConnectOnStartup(bool flag);
    // Queue a connect when a supported player is plugged in while disconnected.
    bool connectOnPlug() const;
    void setConnectOnPlug(bool flag);
    int startupTab() const;
    void setStartupTab(int index);
    bool startupTabLastUsed() const;
    void setStartupTabLastUsed(bool flag);
    QString musicTabDir() const;
    void setMusicTabDir(const QString& path);
    bool musicTabDirLastUsed() const;
    void setMusicTabDirLastUsed(bool flag);
    QString dataTabDir() const;
    void setDataTabDir(const QString& path);
    bool dataTabDirLastUsed() const;
    void setDataTabDirLastUsed(bool flag);
    QString filenameFormat() const;
    void setFilenameFormat(const QString& format);
    bool showDrawer() const;
    void setShowDrawer(bool flag);
    QSizeF drawerContentSize() const;
    void setDrawerContentSize(const QSizeF& size);
    bool writeTagAfterCopy() const;
    void setWriteTagAfterCopy(bool flag);
    int drawerEdge() const;
    void setDrawerEdge(int edge);
    int lengthTol() const;
    void setLengthTol(int tolerance);
    int filesizeTol() const;
    void setFilesizeTol(int tolerance);
    int titleTol() const;
    void setTitleTol(int tolerance);
    int artistTol() const;
    void setArtistTol(int tolerance);
    bool turbo() const;
    void setTurbo(bool flag);
    bool iTunesIntegration() const;
    void setiTunesIntegration(bool flag);
    QString downloadDir() const;
    void setDownloadDir(const QString& path);
    QString iTunesDirectory() const;
    void setiTunesDirectory(const QString& path);
    bool createAlbumFiles() const;
    void setCreateAlbumFiles(bool flag);
    bool uploadAlbumArt() const;
    void setUploadAlbumArt(bool flag);
    // The art sent with an album is kept within what players show, whatever the settings file says.
    static constexpr unsigned kMinAlbumArtSide = 16;
    static constexpr unsigned kMaxAlbumArtSide = 1000;
    static unsigned albumArtSide(qint64 pixels);
    unsigned albumArtWidth() const;
    void setAlbumArtWidth(unsigned width);
    unsigned albumArtHeight() const;
    void setAlbumArtHeight(unsigned height);
    // What a song the player cannot play is converted into on its way; a stored name of no known quality
    // reads as the default.
    AudioConverter::Quality conversionQuality() const;
    void setConversionQuality(AudioConverter::Quality quality);
    // Leave out of an upload a song the player already holds.
    bool skipSongsOnPlayer() const;
    void setSkipSongsOnPlayer(bool flag);
    // The music table's columns of the player's use count and rating, shown where the player keeps them.
    bool showsUseCountColumn() const;
    void setShowsUseCountColumn(bool flag);
    bool showsRatingColumn() const;
    void setShowsRatingColumn(bool flag);

    // These store the value only when the setting is chosen to follow the last use.
    void setLastUsedTab(int index);
    void setLastUsedMusicTabDir(const QString& path);
    void setLastUsedDataTabDir(const QString& path);

private:
    SettingsStore* m_defaults;
    std::shared_ptr<NJB> m_theNJB;
};
