// mockvk_fixtures: writes the songs and pictures that tests use as files into a directory,
// at build time. usage: mockvk_fixtures <directory>
#include "mockvk/Mp3Generator.h"
#include "mockvk/PngWriter.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Empty data counts as failure, so a generator that produced nothing stops the build instead of
// leaving an empty file; existing files are overwritten.
bool write(const std::filesystem::path& path, const std::string& data) {
    if (data.empty()) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

// Every fixture tone shares the album name; only title, artist, pitch, bitrate and length vary.
mockvk::ToneSpec tone(std::string title, std::string artist, double frequency, int kbps, double seconds) {
    mockvk::ToneSpec spec;
    spec.title = std::move(title);
    spec.artist = std::move(artist);
    spec.album = "Fixtures";
    spec.frequency = frequency;
    spec.kbps = kbps;
    spec.seconds = seconds;
    return spec;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mockvk_fixtures <directory>\n");
        return 2;
    }
    std::filesystem::path dir = argv[1];
    // Throws if the directory cannot be made, since this overload takes no error code.
    std::filesystem::create_directories(dir);
    // The && chain stops at the first failed write, so the files after it are not attempted.
    bool ok = write(dir / "tone-440hz-3s-128k.mp3",
                    mockvk::Mp3Generator::generate(tone("A440", "mockvk", 440.0, 128, 3.0))) &&
              write(dir / "tone-440hz-3s-320k.mp3",
                    mockvk::Mp3Generator::generate(tone("A440 HQ", "mockvk", 440.0, 320, 3.0))) &&
              write(dir / "tone-220hz-10s-128k.mp3",
                    mockvk::Mp3Generator::generate(tone("Долгий тон", "Северный Ветер", 220.0, 128, 10.0))) &&
              write(dir / "cover-300.png", mockvk::PngWriter::picture(300, 300, "4a76a8"));
    // Exit 1 for a failed write and 2 for wrong usage, so callers can tell the two apart.
    if (!ok) {
        std::fprintf(stderr, "mockvk_fixtures: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
