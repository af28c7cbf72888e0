/*
 * Checks how a wanted file name is turned into one the player takes: refused characters become
 * underscores, trailing dots and spaces go, and the result fits a limit counted in UTF-8 bytes.
 * The two table tests pass their results through expectAcceptable, so a made name must also
 * survive a second pass unchanged. Unique names are tried against a set of taken names per case,
 * and the last test pins the wording of a refusal.
 */
#include "tools/PlayerFileNames.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The part is a string rather than a QChar because one character may need two UTF-16 units, as the
// clef below does.
QString repeated(const QString& part, int times) {
    QString text;
    for (int i = 0; i < times; ++i)
        text += part;
    return text;
}

// Every name made must itself be taken as it is, and fit.
void expectAcceptable(const QString& name, bool sevenBit) {
    EXPECT_EQ(PlayerFileNames::acceptableName(name, sevenBit), name) << name.toStdString();
    // The limit is on the UTF-8 bytes, so counting QChars would let accented names through too
    // long.
    EXPECT_LE(name.toUtf8().size(), PlayerFileNames::maxBytes) << name.toStdString();
    // A cut made inside a character's UTF-8 bytes would decode to U+FFFD, which the length check
    // alone would not notice.
    EXPECT_FALSE(name.contains(QChar::ReplacementCharacter)) << name.toStdString();
}

TEST(PlayerFileNames, RefusedCharactersEndsAndLengths) {
    struct Case {
        const char* what;
        QString name;
        bool sevenBit;
        QString made;
    };
    const QString e = u"\u00e9"_s;        // two bytes in UTF-8
    const QString clef = u"\U0001D11E"_s; // four bytes, two UTF-16 units
    // The long cases work against 255 bytes. With ".mp3" the stem has 251: 125 two-byte letters
    // make 250, and one more would not fit. With "a" and ".flac", 62 clefs give 1 + 248 + 5 = 254.
    // The stem of 250 letters, two spaces and "b" is cut after the first space, which then goes
    // too. The 30 letters after the last dot are cut like the rest: 240 + 1 + 14 = 255.
    const Case cases[] = {
        {"taken as it is", u"Song - Artist (Live).mp3"_s, false, u"Song - Artist (Live).mp3"_s},
        {"beyond ASCII on a storage that takes it", e + u"t"_s + e + u".mp3"_s, false,
         e + u"t"_s + e + u".mp3"_s},
        {"each FAT character", u"a\"b*c/d:e<f>g?h\\i|j.mp3"_s, false, u"a_b_c_d_e_f_g_h_i_j.mp3"_s},
        {"control characters", u"a\tb\u0001c\u007f.mp3"_s, false, u"a_b_c_.mp3"_s},
        {"trailing dots and spaces", u"Name. . "_s, false, u"Name"_s},
        {"only dots", u".."_s, false, u"_"_s},
        {"empty", QString(), false, u"_"_s},
        {"a leading dot stays", u".hidden"_s, false, u".hidden"_s},
        {"exactly 255 bytes", repeated(u"a"_s, 251) + u".mp3"_s, false, repeated(u"a"_s, 251) + u".mp3"_s},
        {"one byte over, the extension kept", repeated(u"a"_s, 252) + u".mp3"_s, false,
         repeated(u"a"_s, 251) + u".mp3"_s},
        {"cut between two-byte characters", repeated(e, 200) + u".mp3"_s, false,
         repeated(e, 125) + u".mp3"_s},
        {"cut never splits a surrogate pair", u"a"_s + repeated(clef, 70) + u".flac"_s, false,
         u"a"_s + repeated(clef, 62) + u".flac"_s},
        {"a cut that ends in a space", repeated(u"a"_s, 250) + u"  b.mp3"_s, false,
         repeated(u"a"_s, 250) + u".mp3"_s},
        {"a long last part is no extension", repeated(u"a"_s, 240) + u"."_s + repeated(u"b"_s, 30), false,
         repeated(u"a"_s, 240) + u"."_s + repeated(u"b"_s, 14)},
        {"7-bit: accents dropped", u"Caf"_s + e + u" na\u00efve.mp3"_s, true, u"Cafe naive.mp3"_s},
        {"7-bit: what has no ASCII letter", u"\u65e5\u672c \u00df.mp3"_s, true, u"__ _.mp3"_s},
        {"7-bit: a full-width letter is its ASCII one", u"\uff21.mp3"_s, true, u"A.mp3"_s},
        {"7-bit and FAT at once", u"a:"_s + e + u".mp3"_s, true, u"a_e.mp3"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString made = PlayerFileNames::acceptableName(c.name, c.sevenBit);
        EXPECT_EQ(made, c.made);
        expectAcceptable(made, c.sevenBit);
    }
}

TEST(PlayerFileNames, UniqueNamesCountUpAndStillFit) {
    struct Case {
        const char* what;
        QString name;
        QSet<QString> taken;
        QString made;
    };
    // With ".mp3" this is exactly 255 bytes, so the four bytes of " (2)" must come out of the
    // stem: 247 + 4 + 4 = 255.
    const QString longStem = repeated(u"a"_s, 251);
    const Case cases[] = {
        {"free", u"x.mp3"_s, {u"y.mp3"_s}, u"x.mp3"_s},
        {"taken once", u"x.mp3"_s, {u"x.mp3"_s}, u"x (2).mp3"_s},
        {"the next free number", u"x.mp3"_s, {u"x.mp3"_s, u"x (2).mp3"_s, u"x (3).mp3"_s}, u"x (4).mp3"_s},
        {"no extension", u"README"_s, {u"README"_s}, u"README (2)"_s},
        {"a full-length name makes room for the number",
         longStem + u".mp3"_s,
         {longStem + u".mp3"_s},
         repeated(u"a"_s, 247) + u" (2).mp3"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The set is asked through a callback, so the numbering starts at 2 and goes on until the
        // callback says a name is free.
        const QString made =
            PlayerFileNames::uniqueName(c.name, [&](const QString& n) { return c.taken.contains(n); });
        EXPECT_EQ(made, c.made);
        EXPECT_FALSE(c.taken.contains(made));
        expectAcceptable(made, false);
    }
}

TEST(PlayerFileNames, RefusalNamesTheName) {
    // The refused name is quoted as it was given, colon included, and not in its cleaned form.
    EXPECT_EQ(PlayerFileNames::refusalText(u"a:b.mp3"_s), u"The player does not accept the name 'a:b.mp3'"_s);
}

} // namespace
