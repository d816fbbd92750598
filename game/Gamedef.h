// What the game frame, the story state and the screens share: the fixed file
// and section names, the halation ramp, the scene-title table, the calendar
// tables, the start-up globals that describe the display, the managers of the
// game's files and the save-file headers.
#pragma once

#include <cstdint>

#include "foundation/Rvmemman.h"  // MemMan, the game's memory manager
#include "graphics/Rvrgbraw.h"

class RvFileMan;
class TGameForm;
class TMainThread;
class TWaitThread;

// ---- GameNames -------------------------------------------------------------
// 8-bit names are code page 932, the two UTF-16 ones name files in the
// per-user folder. A pack name takes ".pak" (the pack file) or "_Pak" (the
// folder standing in for it).
// The game's title (UTF-8): the application's title, the caption of the
// game window and of the quit question.
inline constexpr const char* GameTitleText = "ヴェルダ・トライアル";
inline constexpr const char* DataPackName = "Trial";
inline constexpr const char* ScriptPackName = "TrScr";
inline constexpr const char16_t* IniFileName = u"VeldaTrial.ini";
inline constexpr const char* IniSectionGame = "Game";
inline constexpr const char* IniSectionDebug = "Game Debug";
inline constexpr const char* IniSectionFullscreen = "Fullscreen";
inline constexpr const char* SnapFileFormat = "Snap%03d.png";
inline constexpr const char* SystemSaveFileName = "VeldaTrial.sav";
inline constexpr const char* SlotSaveFileFormat = "Velda%02d.sav";
// Below the user's data folder; '\' separates, as '/' does.
inline constexpr const char16_t* UserFolderName = u"MIREZA\\VeldaTrial";
inline constexpr const char* BgFileFormat = "bg%03d";
inline constexpr const char* AnimeIniFormat = "an%03d%c.ini";
inline constexpr const char* CharImageFormat = "chr%03d.png";
inline constexpr const char* CharIniFormat = "chr%03d.ini";
inline constexpr const char* SeFileFormat = "se%03d";
inline constexpr const char* VoicePackFormat = "ev%05d.pak";
inline constexpr const char* MovieFileFormat = "Velda%02d.mpg";
inline constexpr const char* OpeningMovieName = "VeldaOP.mpg";
inline constexpr const char* EndingMovieFormat = "VeldaED%d.mpg";
// System sound effect k (0..7) of a set: SysSeFormat[k] with the set number.
inline constexpr const char* SysSeFormat[8] = {
    "SysSE_%02d_01", "SysSE_%02d_02", "SysSE_%02d_03", "SysSE_%02d_04",
    "SysSE_%02d_05", "SysSE_%02d_06", "SysSE_%02d_07", "SysSE_%02d_08",
};

// ---- Tables ----------------------------------------------------------------

// Blend strength (out of 128) of the halation transition's steps 1 to 4;
// entry 0 is unused.
extern const std::int32_t HalationAlphaRamp[5];

// One scene's title: its id and its title in code page 932.
struct TSceneTitle {
  std::int32_t id;
  const char* title;
};
inline constexpr int SceneTitleCount = 211;
// The scenes in ascending id order, then the terminator {-1, ""}. A lookup
// walks to the id or the terminator, so an unknown id has the empty title.
extern const TSceneTitle SceneTitleTable[SceneTitleCount + 1];

// The story calendar has no leap years. Both tables are indexed by month - 1
// for the months 1..12.
extern const std::int32_t DaysInMonth[12];
extern const std::int32_t DaysBeforeMonth[12];

// ---- Start-up globals ------------------------------------------------------
// Written on the GUI thread before the game thread starts, unless a writer
// says otherwise.

// 0 full screen 1024 x 576; 1 full screen 1024 x FullScreenHeight with the
// picture between black bars; 2 window.
extern unsigned char ScreenMode;
extern std::int32_t FullScreenHeight;  // the letterboxed full-screen height
extern std::int32_t LetterboxOffset;   // rows above the picture in screen mode 1
extern RvScreenSize LetterboxScreenSize;
extern RvBitDepth FullScreenDepth;  // bdNone when no 1024-wide full-screen mode exists
extern bool Has576Mode;
extern bool HasLetterboxMode;
extern RvBitDepth GameBitDepth;  // depth of every game pixel buffer
extern bool ShowFps;
extern bool CaptureEnable;  // screenshots go to files instead of the clipboard

// The rows above a 576-row picture centred in a mode of the given height
// (rounded toward zero): what the display probe stores in LetterboxOffset.
constexpr std::int32_t LetterboxOffsetFor(std::int32_t fullScreenHeight) {
  return (fullScreenHeight - 576) / 2;
}

// The managers of the main data pack, of the folder "BGM" and of the script
// pack; null until the main window makes them.
extern RvFileMan* FileMan;
extern RvFileMan* BgmFileMan;
extern RvFileMan* ScriptFileMan;
extern TGameForm* GameForm;
extern TMainThread* MainThread;
extern TWaitThread* WaitThread;

// ---- Save headers ----------------------------------------------------------
// A magic of four characters, then the version bytes 0 and 2.
extern const unsigned char SystemSaveHeader[6];
extern const unsigned char SlotSaveHeader[6];
