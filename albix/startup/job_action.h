#pragma once
// The jobs the progress window runs, by name. It sits here, below the window, so that the start
// can ask for a job as well; the window's table (albix/compiler/gui/job_table.h) gives each its
// name, caption and status text.

namespace albix::startup {

enum class JobAction {
    OpenPhotoFiles,
    OpenPhotoFolder,
    OpenPhotoList,
    MakeDatabase,
    Compile,
    TrimPhotos,
    SelectPhotos,
    MakeExe,
    OpenTemplete,
    OpenSwf,
    SaveRotatedPhotos,
    SaveEditedPhoto,
    Nothing,
    Music,
};

}  // namespace albix::startup
