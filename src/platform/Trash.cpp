#include "platform/Trash.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QString systemError(const char* what, const QByteArray& path, int error) {
    return u"%1 %2: %3"_s.arg(QString::fromLatin1(what), QFile::decodeName(path),
                              QString::fromLocal8Bit(std::strerror(error)));
}

QByteArray parentOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

QByteArray nameOf(const QByteArray& path) {
    return path.mid(path.lastIndexOf('/') + 1);
}

QByteArray canonical(const QByteArray& folder) {
    char* resolved = ::realpath(folder.constData(), nullptr);
    if (!resolved)
        return folder;
    QByteArray result(resolved);
    std::free(resolved);
    return result;
}

// A folder of this user's own, made with mode 0700 when missing, and not a link.
bool ownFolder(const QByteArray& path, QString& reason) {
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        reason = systemError("cannot make", path, errno);
        return false;
    }
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0) {
        reason = systemError("cannot read", path, errno);
        return false;
    }
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::getuid()) {
        reason = u"%1 is not a folder of this user's own"_s.arg(QFile::decodeName(path));
        return false;
    }
    return true;
}

// Every missing folder up to path, the way the home trash's own folders are made.
bool makePath(const QByteArray& path, QString& reason) {
    struct stat status {};
    if (::stat(path.constData(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            return true;
        reason = u"%1 is not a folder"_s.arg(QFile::decodeName(path));
        return false;
    }
    if (path != "/" && !makePath(parentOf(path), reason))
        return false;
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        reason = systemError("cannot make", path, errno);
        return false;
    }
    return true;
}

QByteArray nearestExistingFolder(QByteArray path) {
    struct stat status {};
    while (path != "/" && (::stat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode)))
        path = parentOf(path);
    return path;
}

} // namespace

Trash::Trash() : m_topFolderOf(&Trash::mountTopOf) {}

QByteArray Trash::homeTrash() {
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    if (dataHome.startsWith('/'))
        return dataHome + "/Trash";
    return qgetenv("HOME") + "/.local/share/Trash";
}

QByteArray Trash::mountTopOf(const QByteArray& folder) {
    QByteArray top = canonical(folder);
    struct stat status {};
    if (::stat(top.constData(), &status) != 0)
        return top;
    while (top != "/") {
        const QByteArray up = parentOf(top);
        struct stat above {};
        if (::stat(up.constData(), &above) != 0 || above.st_dev != status.st_dev)
            break;
        top = up;
    }
    return top;
}

Trash::Outcome Trash::moveToTrash(const QString& path) const {
    return moveToTrash(QFile::encodeName(path));
}

Trash::Outcome Trash::moveToTrash(const QByteArray& given) const {
    // The entry itself goes to the trash, a link and not what it points to; its folder is named without
    // links, so that the file system it is on is the folder's own.
    struct stat status {};
    if (given.isEmpty() || ::lstat(given.constData(), &status) != 0)
        return {Result::Missing, systemError("cannot find", given, errno), {}};
    const QByteArray path = canonical(parentOf(given)) + '/' + nameOf(given);
    const QByteArray fileTop = m_topFolderOf(parentOf(path));

    const QByteArray home = homeTrash();
    if (m_topFolderOf(nearestExistingFolder(home)) == fileTop) {
        QString reason;
        if (!makePath(home, reason))
            return {Result::Refused, reason, {}};
        return moveInto(home, path, path);
    }
    QString reason;
    const QByteArray trash = topFolderTrash(fileTop, reason);
    if (trash.isEmpty())
        return {Result::Refused, reason, {}};
    // A top folder's trash names its files relative to the top folder, so that they are found wherever the
    // disk is mounted next time.
    const QByteArray relative = fileTop == "/" ? path.mid(1) : path.mid(fileTop.size() + 1);
    return moveInto(trash, path, relative);
}

QByteArray Trash::topFolderTrash(const QByteArray& topFolder, QString& reason) const {
    const QByteArray base = topFolder == "/" ? QByteArray() : topFolder;
    const QByteArray uid = QByteArray::number(::getuid());
    // A shared .Trash counts only when the administrator made it a sticky folder and not a link: in another
    // folder anyone could reach into the others' trashed files.
    const QByteArray shared = base + "/.Trash";
    struct stat status {};
    if (::lstat(shared.constData(), &status) == 0 && S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX)) {
        QString ignored;
        if (ownFolder(shared + '/' + uid, ignored))
            return shared + '/' + uid;
    }
    const QByteArray own = base + "/.Trash-" + uid;
    if (!ownFolder(own, reason))
        return {};
    return own;
}

Trash::Outcome Trash::moveInto(const QByteArray& trash, const QByteArray& path,
                               const QByteArray& pathInInfo) const {
    QString reason;
    const QByteArray files = trash + "/files";
    const QByteArray info = trash + "/info";
    if (!ownFolder(trash, reason) || !ownFolder(files, reason) || !ownFolder(info, reason))
        return {Result::Refused, reason, {}};

    // The information file is made first and exclusively: it claims the name in the trash, so that two
    // programs trashing files of the same name at once never take the same one.
    const QByteArray name = nameOf(path);
    const qsizetype dot = name.lastIndexOf('.');
    const QByteArray stem = dot > 0 ? name.left(dot) : name;
    const QByteArray extension = dot > 0 ? name.mid(dot) : QByteArray();
    QByteArray chosen;
    QByteArray infoPath;
    int descriptor = -1;
    for (int attempt = 1; attempt < 10000 && descriptor < 0; ++attempt) {
        chosen = attempt == 1 ? name : stem + '.' + QByteArray::number(attempt) + extension;
        infoPath = info + '/' + chosen + ".trashinfo";
        descriptor = ::open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (descriptor < 0 && errno != EEXIST)
            return {Result::Refused, systemError("cannot make", infoPath, errno), {}};
        struct stat taken {};
        if (descriptor >= 0 && ::lstat((files + '/' + chosen).constData(), &taken) == 0) {
            // A file without its information file holds the name.
            ::close(descriptor);
            ::unlink(infoPath.constData());
            descriptor = -1;
        }
    }
    if (descriptor < 0)
        return {Result::Refused, u"no free name in %1"_s.arg(QFile::decodeName(files)), {}};
    const QByteArray text = "[Trash Info]\nPath=" + pathInInfo.toPercentEncoding("/") + "\nDeletionDate=" +
                            QDateTime::currentDateTime().toString(u"yyyy-MM-ddThh:mm:ss"_s).toLatin1() + '\n';
    const bool written = ::write(descriptor, text.constData(), std::size_t(text.size())) == text.size();
    const int writeError = errno;
    if (::close(descriptor) != 0 || !written) {
        ::unlink(infoPath.constData());
        return {Result::Refused, systemError("cannot write", infoPath, written ? errno : writeError), {}};
    }

    const QByteArray destination = files + '/' + chosen;
    if (::rename(path.constData(), destination.constData()) != 0) {
        const int error = errno;
        ::unlink(infoPath.constData());
        return {Result::Refused, systemError("cannot move", path, error), {}};
    }
    // The move counts once the file has left its place and stands in the trash.
    struct stat status {};
    if (::lstat(path.constData(), &status) == 0 || ::lstat(destination.constData(), &status) != 0)
        return {Result::Refused, u"%1 did not reach the trash"_s.arg(QFile::decodeName(path)), {}};
    return {Result::Trashed, {}, destination};
}
