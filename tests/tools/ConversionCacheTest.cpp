/*
 * Checks where converted files are kept, how they are named and which of them go when space runs
 * out. A key is made from a source's bytes and the quality setting, placeFor turns it into a path,
 * find looks it up and trim deletes by age. The order of use lives in the files' modification
 * times, so the tests set those directly instead of waiting.
 */
#include "tools/ConversionCache.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The file is closed when the function returns, so its bytes are on disk before the next call
// looks at it.
void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Moves the modification time back by this many seconds.
void age(const QString& path, qint64 seconds) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-seconds),
                                 QFileDevice::FileModificationTime));
}

TEST(ConversionCache, LivesInTheUsersCacheFolder) {
    const QByteArray before = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", "/somewhere/cache");
    EXPECT_EQ(ConversionCache::defaultFolder(), u"/somewhere/cache/pelrin/conversions"_s);
    // The XDG rules accept absolute paths only, so a relative value has to give the default under
    // the home folder.
    qputenv("XDG_CACHE_HOME", "relative/is/ignored");
    EXPECT_EQ(ConversionCache::defaultFolder(), QDir::homePath() + u"/.cache/pelrin/conversions"_s);
    qputenv("XDG_CACHE_HOME", before);
}

// The key follows the content and the settings, not the name or the place.
TEST(ConversionCache, KeysFollowContentAndSettings) {
    QTemporaryDir dir;
    write(dir.filePath(u"a.flac"_s), "same bytes");
    QDir().mkpath(dir.filePath(u"elsewhere"_s));
    write(dir.filePath(u"elsewhere/b.flac"_s), "same bytes");
    // Same length and one byte different, so a key built from the size alone would not pass.
    write(dir.filePath(u"c.flac"_s), "same bytez");
    const QString a = ConversionCache::keyFor(dir.filePath(u"a.flac"_s), u"mp3-v2"_s);
    EXPECT_EQ(a.size(), 64);
    EXPECT_EQ(ConversionCache::keyFor(dir.filePath(u"elsewhere/b.flac"_s), u"mp3-v2"_s), a);
    EXPECT_NE(ConversionCache::keyFor(dir.filePath(u"c.flac"_s), u"mp3-v2"_s), a);
    EXPECT_NE(ConversionCache::keyFor(dir.filePath(u"a.flac"_s), u"mp3-cbr256"_s), a);
    // A source that cannot be read has no key; a null string says so.
    EXPECT_TRUE(ConversionCache::keyFor(dir.filePath(u"missing.flac"_s), u"mp3-v2"_s).isNull());
}

// Over its limit the cache drops the files used longest ago, a use counting as new; it keeps what it is told
// to, and removes what a stopped conversion left only once that is old.
TEST(ConversionCache, TrimRemovesTheLeastRecentlyUsed) {
    QTemporaryDir dir;
    // Three files of 100 bytes make 300, over the limit of 250, and removing one brings the total
    // to 200. So exactly one has to go.
    const ConversionCache cache(dir.filePath(u"conversions"_s), 250);
    EXPECT_TRUE(cache.find(u"k1"_s).isNull());
    const QString k1 = cache.placeFor(u"k1"_s), k2 = cache.placeFor(u"k2"_s), k3 = cache.placeFor(u"k3"_s);
    for (const QString& path : {k1, k2, k3})
        write(path, QByteArray(100, 'x'));
    age(k1, 300);
    age(k2, 200);
    age(k3, 100);
    const QString oldPart = cache.folder() + u"/.k4.mp3.1-0.part"_s;
    const QString newPart = cache.folder() + u"/.k5.mp3.1-1.part"_s;
    write(oldPart, "half");
    write(newPart, "half");
    age(oldPart, 2 * 24 * 3600);

    // A hit renews the file's time. Without that k1, aged by 300 seconds, would be the oldest and
    // be dropped instead of k2.
    EXPECT_EQ(cache.find(u"k1"_s), k1); // k1 is now the newest
    cache.trim();
    EXPECT_TRUE(QFile::exists(k1));
    EXPECT_FALSE(QFile::exists(k2));
    EXPECT_TRUE(QFile::exists(k3));
    EXPECT_FALSE(QFile::exists(oldPart));
    EXPECT_TRUE(QFile::exists(newPart));
    EXPECT_TRUE(cache.find(u"k2"_s).isNull());

    // With a limit of 0 everything has to go except the file named to trim, which stays although
    // it is now the oldest and still over the limit.
    const ConversionCache small(cache.folder(), 0);
    age(k3, 500);
    small.trim(k3);
    EXPECT_FALSE(QFile::exists(k1));
    EXPECT_TRUE(QFile::exists(k3));
}

} // namespace
