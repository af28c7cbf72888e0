#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

using FuzzSeeds = std::vector<std::pair<const char*, QByteArray>>;
FuzzSeeds fuzzSeeds();

// With PELRIN_FUZZ_WRITE_SEEDS set to a folder, the target writes its seeds there and exits before fuzzing.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const QByteArray folder = qgetenv("PELRIN_FUZZ_WRITE_SEEDS");
    if (folder.isEmpty())
        return 0;
    const QDir dir(QString::fromLocal8Bit(folder));
    for (const auto& [name, bytes] : fuzzSeeds()) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write seed %s\n", name);
            std::exit(1);
        }
    }
    std::exit(0);
}
