/*
 * Sends arbitrary bytes through ID3Tagger::wavLength from a read-only buffer and discards the
 * length.
 */
#include "FuzzSupport.h"
#include "TagFixtures.h"
#include "tags/ID3Tagger.h"

#include <QBuffer>

using namespace Qt::StringLiterals;

// 1,764,001 is ten times 176,400 plus one, so that division leaves a remainder. The LIST body of
// 25 bytes is odd, a case where RIFF pads to an even offset before the next chunk.
FuzzSeeds fuzzSeeds() {
    return {
        {"cd.wav", TagFixtures::wavHeader(176400, 1764001)},
        {"zero_rate.wav", TagFixtures::wavHeader(0, 1000)},
        {"short.wav", TagFixtures::wavHeader(176400, 1000).left(42)},
        {"list_first.wav",
         TagFixtures::riffWave({TagFixtures::riffChunk("LIST", QByteArray(25, 'x')),
                                TagFixtures::riffChunk("fmt ", TagFixtures::fmtBody(176400)),
                                TagFixtures::riffChunk("data", {}, 1764001)})},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    ID3Tagger::wavLength(buffer, u"fuzz.wav"_s);
    return 0;
}
