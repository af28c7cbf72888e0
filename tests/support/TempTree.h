#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

// A small file tree made by a test in a folder of its own; paths are given relative to its root.
class TempTree {
public:
    TempTree() { EXPECT_TRUE(m_dir.isValid()); }

    QString root() const { return m_dir.path(); }
    QString path(const QString& relative) const { return m_dir.path() + u'/' + relative; }

    QString file(const QString& relative, const QByteArray& content = "x") const {
        const QString full = path(relative);
        QDir().mkpath(QFileInfo(full).absolutePath());
        QFile out(full);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly)) << full.toStdString();
        out.write(content);
        return full;
    }
    QString folder(const QString& relative) const {
        const QString full = path(relative);
        EXPECT_TRUE(QDir().mkpath(full)) << full.toStdString();
        return full;
    }
    // target is taken as it stands: relative targets are resolved from the link's folder.
    QString link(const QString& relative, const QString& target) const {
        const QString full = path(relative);
        QDir().mkpath(QFileInfo(full).absolutePath());
        EXPECT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(full).constData()), 0);
        return full;
    }

    // Whether permissions hold for this process at all (they do not for root).
    static bool unreadable(const QString& full) {
        return ::access(QFile::encodeName(full).constData(), R_OK) != 0;
    }

private:
    QTemporaryDir m_dir;
};
