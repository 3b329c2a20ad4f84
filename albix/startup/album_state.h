#pragma once
// The album being authored: the main window's public values and the start-up module's values,
// owned once by the program and passed by reference to jobs, dialogs and the main window.
// Names follow the ones the rest of the program uses for them.

#include <cstdint>
#include <string>
#include <vector>

namespace albix::startup {

struct AlbumState {
    // Main window values.
    std::string MoiveName;               // movie shown in the preview, source of the self-running export
    std::string ComPilename;             // output path of the compile job
    std::string MExeName;                // output path of the self-running program
    std::string Dbname;                  // open template data file; empty after a plain movie was opened
    bool MuiltPhoto = false;             // the photo list holds more than one entry
    int16_t PictureCount = 0;            // photo slots of the open template
    std::string SelectName;              // data file chosen in the template dialog
    std::string ShowName;                // display name of the current movie
    std::string Musicname;               // music file chosen in the music dialog
    std::vector<std::string> CropSize;   // slot sizes "<w>x<h>", index 0 is slot 1
    std::vector<int32_t> Mp3Framecount;  // MP3 frames per sound-stream block
    std::vector<std::string> Postion;    // "<tag position>,<tag size>" per sound-stream block
    float SwfMp3Rate = 0;                // sound-stream rate in kHz: 5.5, 11.025, 22.05 or 44.1
    int16_t SwfMp3Bitrate = 0;
    int16_t SwfMp3Mode = 0;  // 0 mono, 1 stereo

    // Start-up module values, kept until the program ends.
    std::string AppFolder;            // program folder, no trailing separator
    std::string WorkFolder;           // private work folder, ending with "/"
    std::string ListFolder;           // the user's own template and music lists; empty: $XDG_DATA_HOME/albix
    std::string DataKey;              // key of the text scrambler (from the settings; never shown)
    std::string TempMp3Name;          // reserved unique name in the work folder
    std::string MovieCopyName;        // reserved unique name in the work folder
    std::string PhotoList;            // entries separated by NUL characters
    std::string DataKind;             // "TPE", "DMA" or "MFD"
    std::string TemplateKey;          // key of the open template's slot values
    std::string TemplateMusicLength;  // duration text of the template's own music
};

}  // namespace albix::startup
