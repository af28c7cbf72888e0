/*
 * Runs the real libmtp against a virtual player in the same process and gives tests helpers for
 * local files and for looking at the results. SetUp makes an empty directory and a store but no
 * player. A test fills the store and then calls plug(), which creates the player, puts it on the
 * bus and lets libmtp open it. The helpers that use `device` or `player` work only after that.
 */
#pragma once

#include "bus/VirtualBus.h"
#include "mtp/MtpPlayer.h"
#include "store/Store.h"

#include <gtest/gtest.h>
#include <libmtp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace testbed::test {

// A store, the player on the bus and the device as libmtp opened it. Tests shape the store before plug().
class MtpFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { LIBMTP_Init(); }

    void SetUp() override {
        store = Store::create(Family::Mtp);
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Parameterized tests have a slash in their name, which would otherwise make a nested
        // directory.
        std::replace(name.begin(), name.end(), '/', '_');
        dir = std::filesystem::temp_directory_path() /
              ("pelrin-mtp-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }

    void TearDown() override {
        // The device is released while the player may still be on the bus; only then is the bus
        // reset.
        release();
        VirtualBus::instance().reset();
        std::filesystem::remove_all(dir);
    }

    void plug() {
        player = std::make_shared<MtpPlayer>(store);
        replug();
    }
    // Plugs the same player object in again (a cable put back) and opens it as libmtp does.
    void replug() {
        plugged = VirtualBus::instance().plug(player);
        device = LIBMTP_Get_First_Device();
        // On failure this leaves only replug(); the calling test goes on with a null device.
        ASSERT_NE(device, nullptr);
        // Drops whatever opening the device reported, so that errors() shows only what the test
        // caused.
        LIBMTP_Clear_Errorstack(device);
    }

    void release() {
        if (device)
            LIBMTP_Release_Device(device);
        // Makes a second call harmless, as when a test has released the device itself before
        // TearDown.
        device = nullptr;
    }

    // Empties the stack as it reads, so each call answers only what came since the last one.
    std::vector<int> errors() {
        std::vector<int> out;
        for (LIBMTP_error_t* e = LIBMTP_Get_Errorstack(device); e; e = e->next)
            out.push_back(e->errornumber);
        LIBMTP_Clear_Errorstack(device);
        return out;
    }

    // The operation codes the player carried out, in order.
    std::vector<std::uint16_t> opcodes() const {
        std::vector<std::uint16_t> out;
        for (const auto& op : player->operations())
            out.push_back(op.code);
        return out;
    }
    bool sawOperation(std::uint16_t code) const {
        auto ops = opcodes();
        return std::find(ops.begin(), ops.end(), code) != ops.end();
    }

    std::filesystem::path writeLocal(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        auto path = dir / name;
        // Closed on return, so the bytes are written out before libmtp opens the path.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    static std::vector<std::uint8_t> readLocal(const std::filesystem::path& path) {
        // Opened at its end, so tellg() gives the size. A file that cannot be opened reads as
        // empty, just like one without content.
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        if (!in)
            return {};
        std::vector<std::uint8_t> out(static_cast<std::size_t>(in.tellg()));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
        return out;
    }
    static std::vector<std::uint8_t> pattern(std::size_t n, std::uint64_t seed = 7) {
        std::vector<std::uint8_t> out(n);
        Content::generate(seed, 0, out);
        return out;
    }

    std::uint32_t folderId(const std::string& name) const {
        const StoreObject* f = store->rootFolder(name);
        return f ? f->id : 0;
    }

    // Sends a local file as a plain file into `parent` of a storage (0: the first); answers the new id or 0.
    std::uint32_t sendFile(const std::vector<std::uint8_t>& bytes, const std::string& name,
                           std::uint32_t parent, LIBMTP_progressfunc_t progress = nullptr,
                           void* data = nullptr, std::uint32_t storage = 0) {
        auto path = writeLocal(name, bytes);
        LIBMTP_file_t* file = LIBMTP_new_file_t();
        file->filename = strdup(name.c_str());
        file->filesize = bytes.size();
        file->filetype = LIBMTP_FILETYPE_UNKNOWN;
        file->parent_id = parent;
        file->storage_id = storage ? storage : store->storages.front().id;
        int rc = LIBMTP_Send_File_From_File(device, path.c_str(), file, progress, data);
        // libmtp writes the new id into the file record, so it must be taken before the record is
        // destroyed.
        std::uint32_t id = rc == 0 ? file->item_id : 0;
        LIBMTP_destroy_file_t(file);
        return id;
    }

    std::shared_ptr<Store> store;
    std::shared_ptr<MtpPlayer> player;
    PluggedDevicePtr plugged;
    LIBMTP_mtpdevice_t* device = nullptr;
    std::filesystem::path dir;
};

} // namespace testbed::test
