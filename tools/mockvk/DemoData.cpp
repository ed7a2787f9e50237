/*
 * Derives every piece of the demo world from a serial number or index by modular arithmetic over
 * four fixed word lists, so nothing is stored and the same argument gives the same name, tone,
 * friend, lyrics or colour on every run.
 */
#include "mockvk/DemoData.h"

#include "mockvk/Text.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace mockvk::demo {

namespace {
constexpr std::array<const char*, 12> kArtists = {
    "The Quiet Hours", "Северный Ветер", "Lo & Behold", "Mira Kovac", "Пятый Этаж", "Paper <Lanterns>",
    "Orbit Nine", "Белые Ночи", "Salt & Cedar", "Juniper Road", "Тёплый Ламповый", "Night Ferry"};
constexpr std::array<const char*, 16> kWords = {
    "Morning", "Дорога", "Glass", "River", "Огни", "Summer", "Letters", "Снег",
    "Echo", "Harbour", "Ночь", "Static", "Lanterns", "Время", "Blue", "Город"};
constexpr std::array<const char*, 10> kFirstNames = {"Anna", "Борис", "Clara", "Дмитрий", "Elena",
                                                     "Фёдор", "Greta", "Игорь", "Julia", "Ксения"};
constexpr std::array<const char*, 10> kLastNames = {"Ivanova", "Петров", "Sokolova", "Смирнов", "Orlova",
                                                    "Волков", "Novak", "Зайцев", "Lebedeva", "Морозова"};
}  // namespace

std::string artistAt(long serial) { return kArtists[static_cast<std::size_t>(serial) % kArtists.size()]; }

// Two words and the serial counted from one: serial 0 picks kWords[0] and kWords[1], "Morning
// Дорога 1"; serial 5 picks kWords[5] and kWords[(0 + 15 + 1) % 16], "Summer Morning 6".
std::string titleAt(long serial) {
    std::size_t n = static_cast<std::size_t>(serial);
    return std::string(kWords[n % kWords.size()]) + " " + kWords[(n / kWords.size() + 3 * n + 1) % kWords.size()] +
           " " + std::to_string(serial + 1);
}

// The exponent is serial % 24 twelfths, so serial 12 gives 440 Hz and serial 23 the highest tone,
// about 831 Hz.
double pitchAt(long serial) { return 220.0 * std::pow(2.0, static_cast<double>(serial % 24) / 12.0); }

int durationAt(long serial) { return 2 + static_cast<int>(serial % 4); }

User friendAt(int index) {
    User u;
    std::size_t n = static_cast<std::size_t>(index);
    u.firstName = kFirstNames[n % kFirstNames.size()];
    // Adding n / 10 moves the surname on once every ten friends, so index 10 pairs kFirstNames[0]
    // with kLastNames[1] instead of repeating friend 0.
    u.lastName = kLastNames[(n + n / kLastNames.size()) % kLastNames.size()];
    u.sex = (n % 2 == 0) ? "1" : "2";
    u.online = (n % 3 == 0);
    char bdate[16];
    // Index 29 gives "02.06.1989"; those ten characters and the terminator fit the 16-byte buffer.
    std::snprintf(bdate, sizeof bdate, "%02d.%02d.%d", 1 + index % 28, 1 + index % 12, 1980 + index % 20);
    u.bdate = bdate;
    return u;
}

std::string lyricsText(int kind) {
    switch (kind % 4) {
    case 0: return "";
    case 1: return "La la la..";  // ten characters: shorter than a text worth announcing
    case 2: return "First line of the song\nSecond line, a little longer\nИ третья строка по-русски\n";
    default: {
        std::string text;
        for (int verse = 1; verse <= 12; ++verse) {
            text += "Verse " + std::to_string(verse) + "\n";
            for (int line = 0; line < 6; ++line) {
                text += std::string(kWords[static_cast<std::size_t>(verse + line) % kWords.size()]) +
                        " and " + kWords[static_cast<std::size_t>(verse * 3 + line) % kWords.size()] +
                        ", over & over\n";
            }
            text += "\n";
        }
        return text;
    }
    }
}

std::string colourFor(const std::string& seed) {
    std::uint32_t h = text::stableHash(seed);
    char buf[8];
    // Kept away from black and white so the pictures stand out against either background.
    std::snprintf(buf, sizeof buf, "%02x%02x%02x", 0x30 + (h & 0x9F), 0x30 + ((h >> 8) & 0x9F),
                  0x30 + ((h >> 16) & 0x9F));
    return buf;
}

}  // namespace mockvk::demo
