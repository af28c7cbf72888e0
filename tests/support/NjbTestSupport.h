#pragma once

#include "bus/VirtualBus.h"
#include "njb/NjbPlayer.h"
#include "store/Store.h"

#include <gtest/gtest.h>
#include <libnjb.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace njbtest {

struct Model {
    const char* name;
    testbed::Family family;
    std::uint16_t productId;
    const char* typeName; // NJB_Get_Device_Name(njb, 0)
};

inline const Model kModels[] = {
    {"Njb3", testbed::Family::Njb3, 0x4101, "NOMAD Jukebox 3"},
    {"ZenXtra", testbed::Family::Njb3, 0x4110, "NOMAD Jukebox Zen Xtra"},
    {"Njb1", testbed::Family::Njb1, 0x0222, "NOMAD Jukebox (1)"},
};

struct ListedItem {
    std::uint32_t id = 0;
    std::map<std::string, std::string> frames; // label -> value as text
};

// libnjb in UTF-8 mode (as the application runs it) against a virtual player made from a store built in code.
class NjbTest : public ::testing::TestWithParam<Model> {
protected:
    void SetUp() override;
    void TearDown() override;

    bool protocol3() const { return GetParam().family != testbed::Family::Njb1; }
    // Plugs a player for `store` and opens it as the application does (discover, open, capture).
    void connect();
    void disconnect();
    // The texts on libnjb's error stack, joined by "; " (the stack is emptied).
    std::string errors();

    testbed::StoreObject& addTrack(const std::string& title, std::uint64_t size, std::uint64_t seed = 1);
    std::vector<ListedItem> listTracks();
    struct ListedFile {
        std::uint32_t id;
        std::string filename;
        std::string folder; // "(none)" when libnjb gives none
        std::uint64_t size;
        std::uint32_t flags;
    };
    std::vector<ListedFile> listDataFiles();
    struct ListedPlaylist {
        std::uint32_t id;
        std::string name;
        std::vector<std::uint32_t> tracks;
    };
    std::vector<ListedPlaylist> listPlaylists();
    std::filesystem::path writeFile(const std::string& name, const std::vector<std::uint8_t>& bytes);

public:
    static std::vector<std::uint8_t> readFile(const std::filesystem::path& path);

protected:
    static std::vector<std::uint8_t> pattern(std::size_t size, unsigned seed);
    // Operation entries of the trace with this code.
    static std::size_t operations(std::uint32_t code);

    std::shared_ptr<testbed::Store> store;
    std::shared_ptr<testbed::NjbPlayer> player;
    testbed::PluggedDevicePtr plugged;
    njb_t njbs[NJB_MAX_DEVICES]{};
    njb_t* njb = nullptr;
    bool opened = false;
    std::filesystem::path dir;
};

std::string modelName(const ::testing::TestParamInfo<Model>& info);
inline void PrintTo(const Model& model, std::ostream* os) {
    *os << model.name;
}

} // namespace njbtest
