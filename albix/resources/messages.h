#pragma once
// Messages this program adds to the window's own texts, for faults those have no words for. They
// sit in the string table beside its two sets: English from 401 (kFirst to kLast, then kFirst2 to
// kLast2), Simplified Chinese at id + 100, the set shown.

#include <initializer_list>
#include <string>
#include <string_view>

namespace albix::resources {

namespace msg {
// English ids; the text shown is the one at id + 100.
enum : int {
    kFirst = 401,
    kMusicListNotSaved = 401,  // + the reason
    kMusicListNotRead,         // + the reason
    kNotMp3,                   // + the file's name
    kTemplateListNotSaved,     // + the reason
    kTemplateListNotRead,      // + the reason
    kPhotoNotOpened,           // + the path
    kOriginalNotOpened,        // + the path
    kNoWorkFolder,
    kNoNameInWorkFolder,  // + the reason
    kNoPhotoInEditor,
    kCannotReadPhoto,   // + the reason
    kCannotSavePhoto,   // + the reason
    kCannotCropPhoto,   // + the reason
    kCannotCopyPhoto,   // + the path
    kStepFailed,        // %1 step number, %2 reason
    kBadTurn,           // %1 photo number, %2 the turn
    kCannotSaveTurned,  // %1 photo number, %2 reason
    kPhotoFailed,       // %1 photo number, %2 reason
    kBadCropStep,       // + the step
    kCropOutside,       // + the crop and the photo's size
    kBadSlotSize,       // %1 the size text
    kTemplateMissing,   // + the path
    kNotTemplate,       // + the path
    kTemplateDamaged,   // + the path
    kMovieMissing,      // + the path
    kNotSwf,            // + the path
    kUnreadablePhotos,  // then one path a line
    kPhotosNotListed,   // %1 how many
    kNoOutputFile,
    kWorkFolderNotReady,
    kMovieCannotBeRead,  // + the reason or path
    kMovieNotCopied,     // + the reason
    kPreviewNotCopied,   // + the reason
    kExeOverMovie,
    kMovieEmpty,
    kMovieTooLargeForExe,
    kMovieNotSwf,
    kProjectorMissing,  // + the path
    kExeOverProjector,
    kProjectorUnreadable,
    kMovieUnreadable,
    kNoPhotoSlots,
    kTemplatePartUnreadable,  // %1 part number; then ": " and the reason
    kTemplateSlotUnreadable,  // %1 slot number; then ": " and the reason
    kSlotNoValues,            // %1 slot number
    kSlotMismatch,            // %1 slot number
    kSlotPositionMismatch,    // %1 slot, %2 position
    kSlotLengthMismatch,      // %1 slot, %2 length
    kPhotoTooLarge,           // %1 photo number
    kAlbumTooLarge,
    kTemplateNotSwf,
    kPhotoUnreadable,        // %1 photo number, %2 path
    kPhotoEmpty,             // %1 photo number, %2 path
    kPhotoTooLargeForAlbum,  // %1 photo number, %2 path
    kMusicTooShort,          // %1 frames, %2 block number
    kMovieNotFound,          // + the path
    kMusicNotFound,          // + the path
    kNoSoundFormat,
    kTemplateRateInvalid,  // %1 rate
    kEncoderMissing,       // + the program
    kMusicNotCopied,       // + the reason
    kEncoderCannotDecode,  // %1 reason
    kEncoderCannotEncode,  // %1 reason
    kEndedBySignal,        // a reason
    kExitStatus,           // a reason; %1 the status
    kMovieNotUncompressed,
    kNoSoundStream,
    kSoundNotMp3,
    kMovieRateDiffers,  // %1 movie's rate, %2 template's
    kDecodedNoSound,
    kEncoderWroteNothing,  // then ": " and the reason
    kEncoderWroteNoFrames,
    kEncoderWrongRate,  // %1 rate written, %2 wanted
    kSoundBlocksDamaged,
    kNewMovieTooLarge,
    kNoDataFileName,
    kDataMovieUnreadable,  // %1 path
    kDataMovieEmpty,       // %1 path
    kDataMovieTooLarge,    // %1 path
    kSlotNoTag,            // %1 slot, %2 grid photo, %3 tag
    kSlotBadTag,           // %1 slot, %2 grid photo
    kSlotBeforePrevious,   // %1 slot, %2 grid photo
    kSlotPastMovie,        // %1 slot, %2 grid photo
    kSlotNoSize,           // %1 slot, %2 grid photo, %3 size text
    kCannotWriteIn,        // %1 folder
    kDataFileNotCreated,
    kMovieNotStored,
    kSlotNotStored,         // %1 slot
    kCannotWrite,           // %1 path
    kKeyWrongLength,        // %1 bytes
    kKeyBadCharacter,       // %1 position
    kWorkFolderNotMade,     // %1 reason
    kNoTemporaryFileIn,     // %1 folder, %2 reason
    kPhotoListLineTooLong,  // %1 line number, %2 the list's path
    kOutputNotWritten,      // %1 the output's path, %2 reason
    kReasonDiskFull,
    kReasonNoPermission,
    kReasonReadOnly,
    kReasonFileTooLarge,
    kScriptsStopped,
    kLast = kScriptsStopped,
    // The first block is full: the second begins after the first one's shown texts.
    kFirst2 = 601,
    kMusicNotForTemplate = kFirst2,
    kOutputIsInput,  // %1 the output's path, %2 the input's
    kJobNotWired,    // %1 the job's name
    // The fixed captions and status texts of the progress window's jobs that have no table text.
    kPhotoListCaption,
    kPhotoListStatus,
    kMusicCaption,
    kMusicStatus,
    kLast2 = kMusicStatus,
};

}  // namespace msg

// The id whose text is shown for message `id`.
constexpr int shownMessageId(int id) { return id + 100; }
static_assert(msg::kLast < shownMessageId(msg::kFirst), "the English block runs into the shown one");
static_assert(shownMessageId(msg::kLast) < msg::kFirst2 && msg::kLast2 < shownMessageId(msg::kFirst2),
              "the second block overlaps");

// The messages' blocks, for whoever walks them all.
struct MessageBlock {
    int first, last;
};
inline constexpr MessageBlock kMessageBlocks[] = {{msg::kFirst, msg::kLast}, {msg::kFirst2, msg::kLast2}};

// The shown text of message `id`, each "%1".."%9" replaced by the matching argument (arguments
// are not searched again). Empty for an id the table lacks.
std::string messageText(int id, std::initializer_list<std::string_view> args = {});

}  // namespace albix::resources
