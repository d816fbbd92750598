// The parts of the demo game's data, each written into the staging folder
// `root` as the game's folders: Trial_Pak (the main archive), TrScr_Pak (the
// scripts), EvSE_Pak, EvBG_Pak, EvCG_Pak, Voice/ev00000_Pak, BGM/ and Movie/.
// Each returns false after saying on the standard error output what failed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace mkdemo {

namespace fs = std::filesystem;

inline constexpr const char* kData = "Trial_Pak";
inline constexpr const char* kBackgrounds = "EvBG_Pak";
inline constexpr const char* kSprites = "EvCG_Pak";
inline constexpr const char* kEffects = "EvSE_Pak";

// Every picture and animation the screens, the scene and the stage load.
bool WritePictures(const fs::path& root);
// The system sounds, the title voices, the music, the effects and the voices.
bool WriteSounds(const fs::path& root);
// The opening movie.
bool WriteMovie(const fs::path& root);
// The story's sources (every *.vs file of the folder, by name) assembled
// into the scripts, the scene table and the speaker table.
bool WriteStory(const fs::path& root, const fs::path& storyFolder);
// The album, sound-room and glossary tables.
bool WriteTables(const fs::path& root);

// Writes bytes into root/relative, making its folders.
bool WriteFile(const fs::path& file, const void* bytes, std::size_t size);
bool WriteFile(const fs::path& file, const std::string& bytes);

// UTF-8 text to code page 932, as the game's text files are stored.
std::string Cp932(const std::string& utf8);

}  // namespace mkdemo
