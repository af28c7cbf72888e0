#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

// The transfers that are running, one small file each under $XDG_STATE_HOME/pelrin/transfers (with
// ~/.local/state when the variable is unset or not absolute). An entry is written before a transfer starts
// and removed when it ends, whatever the outcome, so that what is left at the next start names what a killed
// program left behind: a download's partial file beside its destination, an upload's object on a player.
class TransferJournal {
public:
    // A running transfer's entry; the destructor removes it.
    class Entry {
    public:
        Entry() = default;
        explicit Entry(QString file) : m_file(std::move(file)) {}
        Entry(Entry&& other) noexcept : m_file(std::exchange(other.m_file, QString())) {}
        Entry& operator=(Entry&& other) noexcept;
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
        ~Entry();
        bool isWritten() const { return !m_file.isEmpty(); }

    private:
        QString m_file;
    };

    static QString folder();
    // The partial file a download writes beside destination; the journal only ever removes names of this
    // form.
    static bool isPartialName(const QString& fileName);

    // Written atomically before the download into partialPath, of at most size bytes, starts.
    [[nodiscard]] static Entry beginDownload(const QString& partialPath, quint64 size);

    // Written once the player has made object objectID for the upload of size bytes named name, before its
    // data is sent; player is the player's serial or place on the bus.
    [[nodiscard]] static Entry beginUpload(const QString& player, quint32 objectID, quint64 size,
                                           const QString& name);
    // An upload that a program no longer running left unfinished.
    struct StaleUpload {
        QString entryFile;
        quint32 objectID = 0;
        quint64 size = 0;
        QString name;
    };
    static QList<StaleUpload> staleUploads(const QString& player);
    static void forget(const QString& entryFile);

    // The entries of programs that are no longer running.
    static QList<QJsonObject> staleEntries();
    // Removes each stale download's partial file (a regular file of the partial form, no larger than the
    // download) and its entry; returns the files removed. Entries of other kinds are kept.
    static QStringList removeStalePartials();

private:
    static Entry write(const QJsonObject& fields);
    static QString entryFileOf(const QJsonObject& entry);
};
