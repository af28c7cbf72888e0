/*
 * Turns a path into either an open descriptor with its size or a text that says why there is none.
 * The constructor checks the name, opens it, then checks the descriptor itself. A failure at any
 * step leaves the descriptor at -1 and the refusal set, so a null refusal means an open file. The
 * destructor closes the descriptor, so what descriptor and reopenPath answer is usable only while
 * the object lives.
 */
#include "device/UploadSource.h"

#include "device/LibraryRecords.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString notRegular(const QString& path, mode_t mode) {
    const QString name = QFileInfo(path).fileName();
    const char* kind = S_ISFIFO(mode)                   ? QT_TRANSLATE_NOOP("NJB", "a named pipe")
                       : S_ISSOCK(mode)                 ? QT_TRANSLATE_NOOP("NJB", "a socket")
                       : S_ISCHR(mode) || S_ISBLK(mode) ? QT_TRANSLATE_NOOP("NJB", "a device")
                       : S_ISDIR(mode)                  ? QT_TRANSLATE_NOOP("NJB", "a folder")
                                                        : QT_TRANSLATE_NOOP("NJB", "no ordinary file");
    // Both values go into one arg call, so a file name that itself contains %2 is not filled in
    // again.
    return QCoreApplication::translate("NJB", "Skipped '%1': it is %2, not a regular file")
        .arg(name, QCoreApplication::translate("NJB", kind));
}

QString unreadable(const QString& path, int error) {
    return QCoreApplication::translate("NJB", "Could not open '%1': %2")
        .arg(QFileInfo(path).fileName(), QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace

QString UploadSource::refusal(const QString& path) {
    const QByteArray local = device::localPath(path);
    struct stat status {};
    // An empty local path never reaches stat, so errno would be left from some earlier call;
    // ENOENT stands in for it. stat follows symbolic links, so a link to a regular file passes.
    if (local.isEmpty() || ::stat(local.constData(), &status) != 0)
        return unreadable(path, local.isEmpty() ? ENOENT : errno);
    return S_ISREG(status.st_mode) ? QString() : notRegular(path, status.st_mode);
}

UploadSource::UploadSource(const QString& path) {
    m_refusal = refusal(path);
    if (!m_refusal.isNull())
        return;
    // Not blocking, in case a named pipe took the file's place since the check.
    m_descriptor = ::open(device::localPath(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (m_descriptor < 0) {
        m_refusal = unreadable(path, errno);
        return;
    }
    struct stat status {};
    if (::fstat(m_descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        m_refusal = notRegular(path, status.st_mode);
        ::close(m_descriptor);
        // Keeps the destructor from closing this number again, which may by then belong to another
        // open file.
        m_descriptor = -1;
        return;
    }
    // Reads of a regular file never wait, but the libraries expect a blocking descriptor.
    ::fcntl(m_descriptor, F_SETFL, ::fcntl(m_descriptor, F_GETFL) & ~O_NONBLOCK);
    m_size = quint64(status.st_size);
}

UploadSource::~UploadSource() {
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

QByteArray UploadSource::reopenPath() const {
    // Names the descriptor within this process, so the path works even after the file was renamed
    // or deleted.
    return "/proc/self/fd/" + QByteArray::number(m_descriptor);
}
