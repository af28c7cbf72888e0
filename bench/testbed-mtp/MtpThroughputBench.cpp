// Bulk throughput of the virtual MTP player through the real libmtp, against reading the same bytes straight
// from the store: the bus and the player must never be what a device benchmark measures.
#include "BenchRatio.h"
#include "bus/VirtualBus.h"
#include "mtp/MtpPlayer.h"
#include "store/Store.h"

#include <benchmark/benchmark.h>
#include <libmtp.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using namespace testbed;

// 64 MiB, or 67,108,864 bytes. It is a whole multiple of the 16,384-byte buffers below, so the
// plain loops take exactly 4,096 steps and none is partial.
constexpr std::uint64_t kSize = 64ull << 20;

struct Rig {
    std::shared_ptr<Store> store = Store::create(Family::Mtp);
    std::shared_ptr<MtpPlayer> player;
    LIBMTP_mtpdevice_t* device = nullptr;
    std::uint32_t id = 0;

    // The order matters: the store gets its file, the player is built on the store and plugged in,
    // and only then does libmtp look for a device. If it finds none, device stays null and the
    // benchmarks report that.
    Rig() {
        StoreObject f;
        f.kind = StoreObject::Kind::File;
        f.name = "bench.bin";
        // The same size and second argument as in ContentRead, so both sides of the pair read the
        // same content.
        f.content = Content::synthetic(kSize, 3);
        id = store->add(f).id;
        LIBMTP_Init();
        player = std::make_shared<MtpPlayer>(store);
        VirtualBus::instance().plug(player);
        VirtualBus::instance().setTraceEnabled(false);
        device = LIBMTP_Get_First_Device();
    }
    ~Rig() {
        // Released while the player is still on the bus, because closing the device makes libmtp
        // talk to it once more.
        if (device)
            LIBMTP_Release_Device(device);
        VirtualBus::instance().reset();
    }
};

Rig& rig() {
    // One player serves both libmtp benchmarks. It is set up on the first call, outside the timed
    // loops.
    static Rig r;
    return r;
}

std::uint16_t discard(void*, void* priv, std::uint32_t n, unsigned char* data, std::uint32_t* putn) {
    // Touches one byte of each chunk, as ContentRead does, and guards against an empty one.
    // Reporting all n bytes as taken tells libmtp that nothing is left to deliver again.
    auto* sum = static_cast<std::uint64_t*>(priv);
    *sum += n ? data[0] : 0;
    *putn = n;
    return LIBMTP_HANDLER_RETURN_OK;
}

void ContentRead(benchmark::State& state) {
    Content c = Content::synthetic(kSize, 3);
    std::vector<std::uint8_t> buf(16384);
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (std::uint64_t off = 0; off < kSize; off += buf.size())
            sum += c.read(off, buf) ? buf[0] : 0;
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}
BENCHMARK(ContentRead)->Unit(benchmark::kMillisecond);

void LibmtpGet(benchmark::State& state) {
    Rig& r = rig();
    if (!r.device) {
        state.SkipWithError("no device");
        return;
    }
    for (auto _ : state) {
        std::uint64_t sum = 0;
        if (LIBMTP_Get_File_To_Handler(r.device, r.id, discard, &sum, nullptr, nullptr) != 0)
            state.SkipWithError("get failed");
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}
BENCHMARK(LibmtpGet)->Unit(benchmark::kMillisecond);

// How far one upload has got. LibmtpSend makes a new one for each send, so every transfer starts
// at byte 0.
struct Source {
    std::uint64_t offset = 0;
};

std::uint16_t produce(void*, void* priv, std::uint32_t wantlen, unsigned char* data, std::uint32_t* gotlen) {
    auto* src = static_cast<Source*>(priv);
    // Cuts the last request down to what remains: with 1,000 bytes left and 16,384 wanted, n is
    // 1,000. The comparison is made in 64 bits before the result is narrowed.
    std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(wantlen, kSize - src->offset));
    // The first argument is the same as in GenerateAndKeep, so the cost of producing the data is
    // on both sides of the ratio.
    Content::generate(9, src->offset, {data, n});
    src->offset += n;
    *gotlen = n;
    return LIBMTP_HANDLER_RETURN_OK;
}

void GenerateAndKeep(benchmark::State& state) {
    std::vector<std::uint8_t> chunk(16384);
    for (auto _ : state) {
        std::vector<std::uint8_t> kept;
        // Reserving the full size up front keeps regrowth copies out of the baseline, which then
        // pays for one allocation, the generation and one copy of each chunk.
        kept.reserve(kSize);
        for (std::uint64_t off = 0; off < kSize; off += chunk.size()) {
            Content::generate(9, off, chunk);
            kept.insert(kept.end(), chunk.begin(), chunk.end());
        }
        benchmark::DoNotOptimize(kept.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}
BENCHMARK(GenerateAndKeep)->Unit(benchmark::kMillisecond);

void LibmtpSend(benchmark::State& state) {
    Rig& r = rig();
    if (!r.device) {
        state.SkipWithError("no device");
        return;
    }
    for (auto _ : state) {
        Source src;
        LIBMTP_file_t* file = LIBMTP_new_file_t();
        // A heap copy, because LIBMTP_destroy_file_t frees the name together with the file record.
        file->filename = strdup("sent.bin");
        file->filesize = kSize;
        file->filetype = LIBMTP_FILETYPE_UNKNOWN;
        file->storage_id = r.store->storages.front().id;
        if (LIBMTP_Send_File_From_Handler(r.device, produce, &src, file, nullptr, nullptr) != 0)
            state.SkipWithError("send failed");
        state.PauseTiming();
        // Removes the sent object while the clock is stopped, so that the store does not gain 64
        // MiB with each iteration.
        LIBMTP_Delete_Object(r.device, file->item_id);
        LIBMTP_destroy_file_t(file);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}
BENCHMARK(LibmtpSend)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The player adds the container framing, the packet logic and the bus; libmtp its copies. A few times the
    // plain read of the same bytes keeps the player above 1 GB/s on any machine that reads them at 3 GB/s.
    return runBenchRatios(argc, argv,
                          {{"testbed_mtp_get_vs_content_read", "ContentRead", "LibmtpGet",
                            BenchRatio::Goal::AtMost, 3.0, false},
                           {"testbed_mtp_send_vs_generate_and_keep", "GenerateAndKeep", "LibmtpSend",
                            BenchRatio::Goal::AtMost, 3.0, false}});
}
