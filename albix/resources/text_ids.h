#pragma once
// Names for the shown texts (ids 201-282) that code sets itself rather than through a control's
// id; the windows' own controls keep their numeric ids, as the forms carry them.

namespace albix::resources::text {

enum : int {
    kStop = 202,
    kCancel = 214,
    kErrorCaption = 219,
    kOpenPhotoCaption = 221,
    kOpenPhotoStatus = 222,
    kMakeDatabaseCaption = 223,
    kMakeDatabaseStatus = 224,
    kTrimCaption = 225,
    kTrimStatus = 226,
    kCompileCaption = 227,
    kCompileStatus = 228,
    kSelectCaption = 229,
    kSelectStatus = 230,
    kMakeExeCaption = 231,
    kMakeExeStatus = 232,
    kMissingMovie = 234,
    kImportTemplate = 237,
    kDeleteTemplate = 238,
    kOpenMediaStatus = 240,
    kOpenMediaCaption = 241,
    kOk = 243,
    kDesigners = 245,
    kSaveRotatedCaption = 246,
    kSaveRotatedStatus = 247,
    kSaveEditedCaption = 248,
    kSaveEditedStatus = 249,
    kTemplateList = 250,
    kExportAviCaption = 252,
    kDefaultCrop = 253,
    kPreview = 256,
    kMove = 258,
    kEdit = 260,
    kFlipLeftRight = 261,
    kFlipUpDown = 262,
    kInformationCaption = 272,
};

}  // namespace albix::resources::text
