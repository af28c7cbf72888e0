#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// The desktop's trash as freedesktop.org lays it down, shared with file managers: a file on the file system
// of the home trash ($XDG_DATA_HOME/Trash) goes there, one on another file system to the trash at that file
// system's top folder ($topdir/.Trash/$uid when the administrator made a shared one, else
// $topdir/.Trash-$uid). Missing trash folders are made; a file that no trash can take is left where it is and
// the answer says why. Paths are the file system's bytes, so that names that are not valid text are trashed
// as they are.
class Trash {
public:
    enum class Result { Trashed, Missing, Refused };
    struct Outcome {
        Result result = Result::Refused;
        // Why no trash took the file.
        QString reason;
        // Where the file is now.
        QByteArray trashedAs;
    };
    // The top folder of the file system that holds the folder at path, which exists.
    using TopFolderFinder = std::function<QByteArray(const QByteArray& folder)>;

    Trash();
    // The finder decides which file system a folder is on, for the home trash as well as for the file.
    void setTopFolderFinder(TopFolderFinder finder) { m_topFolderOf = std::move(finder); }

    Outcome moveToTrash(const QByteArray& path) const;
    Outcome moveToTrash(const QString& path) const;

    // $XDG_DATA_HOME/Trash, with ~/.local/share when the variable is unset or not absolute.
    static QByteArray homeTrash();
    // Walks up from folder while the device stays the same.
    static QByteArray mountTopOf(const QByteArray& folder);

private:
    // Makes the trash's files/ and info/ folders and moves path into it.
    Outcome moveInto(const QByteArray& trash, const QByteArray& path, const QByteArray& pathInInfo) const;
    // The trash folder of topFolder this user may use, made when missing; empty with reason when none.
    QByteArray topFolderTrash(const QByteArray& topFolder, QString& reason) const;

    TopFolderFinder m_topFolderOf;
};
