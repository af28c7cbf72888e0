#include "AutoPlug.h"

#include "bus/VirtualBus.h"
#include "player/PlayerFactory.h"
#include "store/Store.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace testbed {

void plugFromEnvironment() {
    static std::once_flag once;
    std::call_once(once, [] {
        const char* value = std::getenv(kPlayerEnvironmentVariable);
        if (!value || !*value)
            return;
        std::string list = value;
        std::size_t start = 0;
        while (start <= list.size()) {
            std::size_t end = list.find(':', start);
            if (end == std::string::npos)
                end = list.size();
            std::string dir = list.substr(start, end - start);
            start = end + 1;
            if (dir.empty())
                continue;
            std::string error;
            auto store = Store::load(dir, &error);
            if (!store) {
                std::fprintf(stderr, "pelrin-virtual-player: %s\n", error.c_str());
                continue;
            }
            auto player = makePlayer(store);
            if (!player) {
                std::fprintf(stderr, "pelrin-virtual-player: no player for the family \"%s\" of %s\n",
                             toString(store->family), dir.c_str());
                continue;
            }
            VirtualBus::instance().plug(player);
        }
    });
}

} // namespace testbed
