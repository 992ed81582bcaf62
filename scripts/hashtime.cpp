// Benchmark helper, not a test: the launcher's own SHA-256 (launcher/sha256.cpp, built with the
// launcher's size flags by scripts/bench-pins.py) over whole files, read as the launcher's pin
// check reads them: 64 KiB at a time. Prints each file's digest and the time taken, measured
// inside the process so that Wine's start-up is in no figure. The processor's SHA instructions
// are used where it has them, as the launcher does; --portable keeps to the portable code.
//   hashtime [--portable] <file>...
#include "launcher/sha256.h"

#include <chrono>
#include <cstdio>
#include <cstring>

static unsigned char Chunk[64 * 1024];

int main(int argc, char** argv) {
    int first = 1;
    int portable = argc > 1 && strcmp(argv[1], "--portable") == 0;
    first += portable;
    printf("sha instructions %s\n", Sha256AllowShaInstructions(!portable) ? "used" : "not used");
    auto start = std::chrono::steady_clock::now();
    for (int i = first; i < argc; i++) {
        FILE* file = fopen(argv[i], "rb");
        if (file == nullptr) {
            fprintf(stderr, "hashtime: cannot open %s\n", argv[i]);
            return 1;
        }
        Sha256 hash;
        Sha256Start(&hash);
        size_t got;
        while ((got = fread(Chunk, 1, sizeof Chunk, file)) > 0)
            Sha256Add(&hash, Chunk, got);
        int failed = ferror(file);
        fclose(file);
        if (failed) {
            fprintf(stderr, "hashtime: cannot read %s\n", argv[i]);
            return 1;
        }
        unsigned char digest[kSha256Size];
        Sha256End(&hash, digest);
        for (unsigned char byte : digest)
            printf("%02x", byte);
        printf("  %s\n", argv[i]);
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    printf("seconds %.4f\n", seconds);
    return 0;
}
