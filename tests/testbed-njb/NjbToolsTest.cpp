// libnjb's own tools (libnjb-tools) as independent clients of the virtual players, run through
// `pelrin-virtual-player run`; each case checks what the tool printed and what the store holds afterwards.
#include "NjbTestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <fstream>

using namespace testbed;
using namespace njbtest;

#if defined(__SANITIZE_ADDRESS__)
// GCC defines the macro tested above. Clang is asked through __has_feature, in a nested #if
// because a preprocessor without that feature could not parse the call in the same condition.
#define PELRIN_NJB_TOOLS_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELRIN_NJB_TOOLS_UNDER_ASAN 1
#endif
#endif
#ifndef PELRIN_NJB_TOOLS_UNDER_ASAN
// Defined as 0 rather than left undefined, so the plain #if further down has a value in every
// build.
#define PELRIN_NJB_TOOLS_UNDER_ASAN 0
#endif

namespace {

// An exit code of -1 stands for a tool that did not start, crashed or was killed after the time
// limit.
struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Tests a store across process borders. The test fills `store` in memory, save() writes it to
// disk, tool() runs one command on that directory, and reload() reads the outcome into a new
// object. `store` itself does not follow what a tool changes, and changes made to it after save()
// are not seen by the tools.
class NjbToolsTest : public ::testing::TestWithParam<Model> {
protected:
    void SetUp() override {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name) {
            if (c == '/') {
                c = '_';
            }
        }
        root =
            std::filesystem::temp_directory_path() / ("njbtools-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        // Just the path is set here. The directory below it is left to save() or, in the create
        // test, to the `create` command.
        playerDir = root / "player";
        store = Store::create(GetParam().family);
        store->identity.productId = GetParam().productId;
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    bool protocol3() const { return GetParam().family != Family::Njb1; }

    void save() {
        std::string error;
        ASSERT_TRUE(store->saveTo(playerDir, &error)) << error;
    }
    // Uses EXPECT because ASSERT can't be used in a function that returns a value. A failed load
    // is recorded with its message and a null pointer is returned.
    std::shared_ptr<Store> reload() const {
        std::string error;
        auto loaded = Store::load(playerDir, &error);
        EXPECT_TRUE(loaded) << error;
        return loaded;
    }

    // One tool through the virtual player; LANG decides libnjb's text mode in the tools.
    ToolRun tool(const QStringList& command, const std::string& input = {},
                 const char* lang = "C.UTF-8") const {
        // Starts a fresh process for each command, so whatever a later command finds must have
        // been saved by the earlier one.
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LANG"), QString::fromLatin1(lang));
        // LC_ALL takes precedence over LANG, so a value inherited from the developer's shell would
        // defeat the mode chosen above.
        env.remove(QStringLiteral("LC_ALL"));
#if PELRIN_NJB_TOOLS_UNDER_ASAN
        // The tools are not ours: what they and libnjb leak is not looked for.
        const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        // Appends to options already set instead of replacing them: "a=1" becomes
        // "a=1:detect_leaks=0", and an empty value gets no leading colon.
        env.insert(QStringLiteral("ASAN_OPTIONS"), asan + (asan.isEmpty() ? QString() : QStringLiteral(":")) +
                                                       QStringLiteral("detect_leaks=0"));
#endif
        p.setProcessEnvironment(env);
        QStringList args{QStringLiteral("run"), QString::fromStdString(playerDir.string()),
                         QStringLiteral("--")};
        args += command;
        p.start(QStringLiteral(PELRIN_VIRTUAL_PLAYER_TOOL), args);
        // A default ToolRun is returned here, with exit code -1 and empty texts, so the caller's
        // own checks fail as well as this one.
        if (!p.waitForStarted(10000)) {
            ADD_FAILURE() << "could not start the tool";
            return {};
        }
        p.write(input.data(), static_cast<qint64>(input.size()));
        // Closing the channel gives the tool an end of file once the input is used up. A tool that
        // asks for more than the test supplied then stops waiting instead of running into the time
        // limit.
        p.closeWriteChannel();
        // After a kill the second wait lets the process end before its state is read. The output
        // gathered so far is still returned, which helps to see where the tool hung.
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "timed out: " << command.join(QLatin1Char(' ')).toStdString();
        }
        ToolRun r;
        // QProcess defines the exit code for a normal exit only, so a crash is mapped to -1.
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput().toStdString();
        r.err = p.readAllStandardError().toStdString();
        return r;
    }
    static QString q(const std::string& s) {
        return QString::fromStdString(s);
    }
    static QString q(const std::filesystem::path& p) {
        return QString::fromStdString(p.string());
    }

    // Fills the file from a linear congruential generator, whose unsigned arithmetic wraps by
    // definition. Bits 16 to 23 are taken because the low bits of such a generator repeat after
    // short periods. With seed 3 the first state is 3 * 1103515245 + 12345 = 3310558080, and
    // shifted by 16 its low byte is 0x53.
    std::filesystem::path writeFile(const std::string& name, std::size_t size, unsigned seed) const {
        const std::filesystem::path path = root / name;
        std::ofstream out(path, std::ios::binary);
        unsigned x = seed;
        for (std::size_t i = 0; i < size; ++i) {
            x = x * 1103515245u + 12345u;
            out.put(static_cast<char>(x >> 16));
        }
        return path;
    }
    static std::string readAll(const std::filesystem::path& path) {
        const auto bytes = NjbTest::readFile(path);
        return std::string(bytes.begin(), bytes.end());
    }
    // The number printed after `label`, 0 when there is none.
    static std::uint32_t idAfter(const std::string& text, const std::string& label) {
        // Reads the first occurrence of the label, skips spaces and stops at the first non-digit:
        // "NJB track ID:    42\n" gives 42. A label without a number behind it also gives 0, so
        // callers treat 0 as "no id printed".
        std::size_t pos = text.find(label);
        if (pos == std::string::npos) {
            return 0;
        }
        pos += label.size();
        while (pos < text.size() && text[pos] == ' ') {
            ++pos;
        }
        std::uint32_t id = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            id = id * 10 + static_cast<std::uint32_t>(text[pos++] - '0');
        }
        return id;
    }

    // Adds to the in-memory store, so it has to come before save(). The tests keep the id of the
    // returned object and look it up again after reload(), which relies on ids lasting through
    // saving and loading. The size doubles as content seed, so two tracks of equal size get the
    // same content arguments.
    StoreObject& addTrack(const std::string& title, std::uint64_t size) {
        StoreObject t;
        t.kind = StoreObject::Kind::Track;
        t.title = title;
        t.artist = "Artist";
        t.codec = "MP3";
        t.durationMs = 100000;
        t.content = Content::synthetic(size, size);
        return store->add(std::move(t));
    }

    std::filesystem::path root, playerDir;
    std::shared_ptr<Store> store;
};

TEST_P(NjbToolsTest, HandshakeShowsTheIdentity) {
    store->identity.model = "Virtual Jukebox";
    store->identity.firmwareVersion = "1.2.3";
    store->identity.hardwareRevision = "4.5.6";
    // Given in lower case here but expected in upper case below, since the tool prints the 16
    // bytes as upper-case hex.
    store->identity.sdmiId = "deadbeef0102030405060708090a0b0c";
    // The charging and power values differ on purpose of the check: on auxiliary power yet not
    // charging, so mixing up the two flags would show in the output.
    store->power = {.batteryLevel = 87, .charging = false, .auxPower = true};
    save();
    const ToolRun r = tool({QStringLiteral("njb-handshake")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Found 1 devices."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string("    Player device type: ") + GetParam().typeName + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("    Jukebox SDMI ID: DEADBEEF0102030405060708090A0B0C\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("    Product name: Virtual Jukebox\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("    Device is on auxiliary power (AC charger or USB)\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("    Battery is not charging\n"), std::string::npos) << r.out;
    // The third-generation protocol reports three-part firmware and hardware versions and a
    // battery percentage. For the first generation, the same "1.2.3" is expected as "1.2",
    // followed directly by the library counter line.
    if (protocol3()) {
        EXPECT_NE(r.out.find("    Firmware: 1.2.3\n    Hardware: 4.5.6\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("    Battery level: 87%\n"), std::string::npos) << r.out;
    } else {
        EXPECT_NE(r.out.find("    Firmware: 1.2\n    Library counter: "), std::string::npos) << r.out;
    }
}

TEST_P(NjbToolsTest, GetusageShowsCapacityAndFreeBytes) {
    // Both sizes are beyond 32 bits, so a truncated counter would show. 20 GiB is 21474836480
    // bytes; taking off the 8 GiB track leaves 12884901888, which is 12288 MB. The exact match
    // also means that nothing but content counts as used.
    store->storages.front().capacity = 20ull << 30;
    addTrack("Eight GiB", 8ull << 30);
    save();
    const ToolRun r = tool({QStringLiteral("njb-getusage")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Total bytes on jukebox: 21474836480 (20480 MB)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Free bytes on jukebox: 12884901888 (12288 MB)"), std::string::npos) << r.out;
}

TEST_P(NjbToolsTest, OwnerIsSetAndReadInBothTextModes) {
    save();
    struct Case {
        const char* lang;
        std::string typed;  // what the tool reads from stdin
        std::string stored; // UTF-8 in the store
    };
    // In the "C" locale the tool takes and prints single-byte text: the byte E9 must be stored as
    // the two UTF-8 bytes of "é" and come back as E9. In UTF-8 mode the text passes through
    // unchanged. Both cases use the same saved player, so the second owner replaces the first.
    const Case cases[] = {{"C.UTF-8", "Zoë's box", "Zoë's box"}, {"C", "Ren\xe9", "René"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        const ToolRun set = tool({QStringLiteral("njb-setowner")}, c.typed + "\n", c.lang);
        EXPECT_EQ(set.exitCode, 0) << set.err;
        EXPECT_NE(set.out.find("New owner string: " + c.typed), std::string::npos) << set.out;
        EXPECT_EQ(reload()->owner, c.stored);
        const ToolRun get = tool({QStringLiteral("njb-getowner")}, {}, c.lang);
        EXPECT_NE(get.out.find("Owner string: " + c.typed), std::string::npos) << get.out;
    }
}

TEST_P(NjbToolsTest, TrackRoundTrip) {
    // A track that is there beforehand shows that sending adds to the library: the listing below
    // must count 2.
    addTrack("Already", 1000);
    save();
    const std::filesystem::path song = writeFile("song.mp3", 150000, 11);
    const ToolRun sent =
        tool({QStringLiteral("njb-sendtr"), QStringLiteral("-q"), QStringLiteral("-t"),
              QStringLiteral("Test Süng"), QStringLiteral("-a"), QStringLiteral("Art"), QStringLiteral("-l"),
              QStringLiteral("Alb"), QStringLiteral("-c"), QStringLiteral("MP3"), QStringLiteral("-g"),
              QStringLiteral("Pop"), QStringLiteral("-n"), QStringLiteral("4"), QStringLiteral("-d"),
              QStringLiteral("33"), q(song)});
    // The device assigns the id, so the test has to take it from the tool's output; every later
    // step depends on it.
    const std::uint32_t id = idAfter(sent.out, "NJB track ID:");
    ASSERT_NE(id, 0u) << sent.out << sent.err;
    {
        auto loaded = reload();
        const StoreObject* t = loaded->find(id);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->title, "Test Süng");
        EXPECT_EQ(t->genre, "Pop");
        EXPECT_EQ(t->trackNumber, 4u);
        // The tool takes the duration in seconds and the store keeps milliseconds, so 33 becomes
        // 33000.
        EXPECT_EQ(t->durationMs, 33000u);
        EXPECT_EQ(t->content.size(), 150000u);
        // The first generation's library counter moves once per session that changed something, and lasts.
        EXPECT_EQ(loaded->njbLibraryCounter, protocol3() ? 0u : 1u);
    }
    const ToolRun listed = tool({QStringLiteral("njb-tracks")});
    EXPECT_NE(listed.out.find("ID: " + std::to_string(id) + "\nTITLE: Test Süng\n"), std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find("In total: 2 tracks."), std::string::npos) << listed.out;

    const std::filesystem::path back = root / "back.mp3";
    const ToolRun got = tool({QStringLiteral("njb-gettr"), QString::number(id), q(back)});
    EXPECT_NE(got.out.find("150000 bytes"), std::string::npos) << got.out << got.err;
    // Compares whole contents, since a matching byte count alone would not reveal damaged or
    // reordered blocks.
    EXPECT_EQ(readAll(back), readAll(song));

    const ToolRun deleted = tool({QStringLiteral("njb-deltr"), QString::number(id)});
    // Success is judged by an empty error output and by the store, not by the exit code.
    EXPECT_EQ(deleted.err, "");
    EXPECT_EQ(reload()->find(id), nullptr);
    // Sending made the counter 1 and deleting makes it 2. The listing and the download in between
    // changed nothing and so must not have moved it.
    EXPECT_EQ(reload()->njbLibraryCounter, protocol3() ? 0u : 2u);
    // Deleting the same id again takes the error path. The two protocols go through different
    // libnjb functions, hence a different message for each.
    const ToolRun unknown = tool({QStringLiteral("njb-deltr"), QString::number(id)});
    EXPECT_NE(unknown.err.find(protocol3() ? "njb3_delete_item: bad status from Jukebox"
                                           : "njb_delete_track: track not found"),
              std::string::npos)
        << unknown.err;
}

TEST_P(NjbToolsTest, TagtrReplacesTheTag) {
    const std::uint32_t id = addTrack("Old title", 4000).id;
    save();
    // One answer per prompt, in the tool's order: codec, title, album, artist, genre, file name,
    // track number, length in seconds, year, file size. Album comes before artist, so swapping
    // lines here would swap the fields. The size repeats the track's real 4000 bytes.
    const std::string answers = "MP3\nNew title\nNew album\nNew artist\nJazz\nnew.mp3\n9\n120\n2005\n4000\n";
    const ToolRun r = tool({QStringLiteral("njb-tagtr"), QString::number(id)}, answers);
    EXPECT_NE(r.out.find("NJB track ID:    " + std::to_string(id)), std::string::npos) << r.out << r.err;
    auto loaded = reload();
    // Looked up by the old id: retagging must keep the id and, as the last check shows, the
    // content.
    const StoreObject* t = loaded->find(id);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->title, "New title");
    EXPECT_EQ(t->album, "New album");
    EXPECT_EQ(t->artist, "New artist");
    EXPECT_EQ(t->genre, "Jazz");
    EXPECT_EQ(t->trackNumber, 9u);
    EXPECT_EQ(t->durationMs, 120000u);
    EXPECT_EQ(t->year, 2005u);
    EXPECT_EQ(t->content.size(), 4000u);
}

TEST_P(NjbToolsTest, DataFileRoundTrip) {
    save();
    const std::filesystem::path doc = writeFile("doc1.txt", 70000, 3);
    // The folder is attached to its option in a single argument, with a backslash at both ends as
    // the listing later prints it.
    const ToolRun sent = tool({QStringLiteral("njb-sendfile"), QStringLiteral("-F\\Docs\\Sub\\"), q(doc)});
    const std::uint32_t id = idAfter(sent.out, "NJB ID:");
    ASSERT_NE(id, 0u) << sent.out << sent.err;

    const ToolRun listed = tool({QStringLiteral("njb-files")});
    // Only the newer protocol lists a folder. For the first generation the string is empty, so the
    // check then covers just the id and file name lines.
    const std::string folderLine = protocol3() ? "Folder   : \\Docs\\Sub\\\n" : "";
    EXPECT_NE(listed.out.find("File ID  : " + std::to_string(id) + "\nFilename : doc1.txt\n" + folderLine),
              std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find("Size :     70000 bytes"), std::string::npos) << listed.out;

    const std::filesystem::path back = root / "back.txt";
    const ToolRun got = tool({QStringLiteral("njb-getfile"), QString::number(id), q(back)});
    EXPECT_NE(got.out.find("70000 bytes"), std::string::npos) << got.out << got.err;
    EXPECT_EQ(readAll(back), readAll(doc));

    // The tool's output is not examined; the reloaded store decides whether the file is gone.
    tool({QStringLiteral("njb-delfile"), QString::number(id)});
    EXPECT_EQ(reload()->find(id), nullptr);
}

TEST_P(NjbToolsTest, PlaylistsAreMadeRenamedAndDeleted) {
    const std::uint32_t a = addTrack("A", 100).id;
    const std::uint32_t b = addTrack("B", 100).id;
    save();
    // The track ids follow the name, and their order matters: the stored references and the
    // numbered listing must both show a before b.
    tool({QStringLiteral("njb-pl"), QStringLiteral("-c"), QStringLiteral("Mix"), QString::number(a),
          QString::number(b)});
    {
        // `lists` holds pointers to objects of the loaded store, so `loaded` has to stay alive
        // while they are used.
        auto loaded = reload();
        const auto lists = loaded->ofKind(StoreObject::Kind::Playlist);
        ASSERT_EQ(lists.size(), 1u);
        EXPECT_EQ(lists[0]->name, "Mix");
        EXPECT_EQ(lists[0]->references, (std::vector<std::uint32_t>{a, b}));
    }
    const ToolRun listed = tool({QStringLiteral("njb-playlists")});
    EXPECT_NE(listed.out.find("Playlist: Mix\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("Tracks:   2\nState:    1\n    1 - track ID " + std::to_string(a) +
                              "\n    2 - track ID " + std::to_string(b) + "\n"),
              std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find("Total: 1 playlists"), std::string::npos) << listed.out;

    // Takes the old name and then the new one. The check below wants one playlist still, so a copy
    // under the new name would fail.
    tool({QStringLiteral("njb-pl"), QStringLiteral("-r"), QStringLiteral("Mix"), QStringLiteral("Mix 2")});
    {
        auto loaded = reload();
        const auto lists = loaded->ofKind(StoreObject::Kind::Playlist);
        ASSERT_EQ(lists.size(), 1u);
        EXPECT_EQ(lists[0]->name, "Mix 2");
    }
    tool({QStringLiteral("njb-pl"), QStringLiteral("-d"), QStringLiteral("Mix 2")});
    EXPECT_TRUE(reload()->ofKind(StoreObject::Kind::Playlist).empty());
}

TEST_P(NjbToolsTest, ClockIsSetAndDumped) {
    save();
    // Year, month, day, weekday, hour, minute and second, one per prompt. The fourth answer, 6, is
    // the weekday: 15 June 2030 is a Saturday.
    const ToolRun set = tool({QStringLiteral("njb-settime")}, "2030\n6\n15\n6\n12\n30\n5\n");
    EXPECT_NE(set.out.find("The time on the jukebox is being set to:"), std::string::npos)
        << set.out << set.err;
    const ToolRun dumped = tool({QStringLiteral("njb-dumptime")});
    // The match stops after the first digit of the minutes because the clock runs on between the
    // two commands. Any time from 12:30 to 12:39 passes.
    EXPECT_NE(dumped.out.find("The time on the jukebox is:\nSaturday 2030-06-15 12:3"), std::string::npos)
        << dumped.out << dumped.err;
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0, so 2030 is 130 and June is 5.
    tm.tm_year = 130;
    tm.tm_mon = 5;
    tm.tm_mday = 15;
    tm.tm_hour = 12;
    tm.tm_min = 30;
    tm.tm_sec = 5;
    // timegm() reads the fields as UTC, which keeps the result independent of the machine's time
    // zone. The 60 seconds allow for the time the two tool runs take.
    EXPECT_NEAR(static_cast<double>(reload()->clockNow()), static_cast<double>(timegm(&tm)), 60.0);
}

INSTANTIATE_TEST_SUITE_P(Models, NjbToolsTest, ::testing::ValuesIn(kModels), modelName);

// A suite of its own, so that it can be instantiated with fewer models; tests registered for the
// base class are not repeated for it.
class NjbCreateTest : public NjbToolsTest {};

// `create` makes a store that libnjb's tools list as made.
TEST_P(NjbCreateTest, CreatedStoresListTheirPopulation) {
    const QString family = protocol3() ? QStringLiteral("--njb3") : QStringLiteral("--njb1");
    QProcess p;
    // Started directly, because tool() would put `run` and the player directory in front. save()
    // is not called either: the store under test is the one this command writes.
    p.start(QStringLiteral(PELRIN_VIRTUAL_PLAYER_TOOL),
            {QStringLiteral("create"), q(playerDir), family, QStringLiteral("--tracks"), QStringLiteral("7"),
             QStringLiteral("--files"), QStringLiteral("3"), QStringLiteral("--playlists"),
             QStringLiteral("2"), QStringLiteral("--seed"), QStringLiteral("5")});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    auto loaded = reload();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->family, GetParam().family);
    // The command line names just a family, so this checks the product id that `create` picks by
    // default for it.
    EXPECT_EQ(loaded->identity.productId, GetParam().productId);
    const ToolRun tracks = tool({QStringLiteral("njb-tracks")});
    EXPECT_NE(tracks.out.find("In total: 7 tracks."), std::string::npos) << tracks.out;
    const ToolRun lists = tool({QStringLiteral("njb-playlists")});
    EXPECT_NE(lists.out.find("Total: 2 playlists"), std::string::npos) << lists.out;
}

// The Zen Xtra is left out: it shares its family with the first model, and `--njb3` can't yield
// both product ids.
INSTANTIATE_TEST_SUITE_P(Models, NjbCreateTest, ::testing::Values(kModels[0], kModels[2]), modelName);

} // namespace
