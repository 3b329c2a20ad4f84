#include "albix/app/job_wiring.h"

#include "albix/app/data_file_creation.h"

#include "albix/compiler/data_file_chunks.h"
#include "albix/compiler/exe_writer.h"
#include "albix/compiler/gui/progress_window.h"
#include "albix/compiler/movie_compiler.h"
#include "albix/compiler/music_replacement.h"
#include "albix/compiler/photo_jobs.h"
#include "albix/startup/data_file.h"
#include "albix/startup/gui/album_settings.h"
#include "albix/startup/template_source.h"
#include "albix/ui/grid_job_wiring.h"

#include <memory>
#include <random>

namespace albix::app {

namespace {

using albix::compiler::JobContext;
using albix::compiler::JobResult;

struct Shared {
    explicit Shared(albix::ui::Frmmain& w)
        : services(w.commands().readerServices()),
          source(albix::startup::makeJetTemplateSource(albix::startup::gui::AlbumSettings().maxLongValueBytes())) {}
    std::shared_ptr<albix::startup::DataFileServices> services;
    std::unique_ptr<albix::startup::TemplateSource> source;
};

}  // namespace

void wireJobs(albix::ui::Frmmain& window, albix::startup::AlbumState& state, JobPrograms programs) {
    if (!programs.lameProgram) {
        programs.lameProgram = [] {
            albix::startup::gui::AlbumSettings settings;
            std::string p = settings.lameProgramPath();
            // Not found on PATH: the bare name makes the music job report the missing program.
            return p.empty() ? settings.lameProgram() : p;
        };
    }
    if (!programs.projectorProgram) {
        programs.projectorProgram = [](const std::string& appFolder) {
            return albix::startup::gui::AlbumSettings().projectorProgramPath(appFolder);
        };
    }
    auto shared = std::make_shared<Shared>(window);
    auto& f = window.jobs();
    // The preview lets go of the file a job is about to write; any other movie, the template's
    // above all, goes on playing.
    auto releaseMovie = [&window](const std::string& path) {
        if (window.previewMovie() == path) window.setPreviewMovie("STOP");
    };

    using albix::startup::JobAction;
    f[JobAction::TrimPhotos] = [&window](JobContext& job) {
        return albix::compiler::TrimPhotos(window.model(), job, window.imageLimits());
    };
    // The random selection's generator: one for the table, seeded once.
    auto generator = std::make_shared<std::mt19937_64>(std::random_device{}());
    f[JobAction::SelectPhotos] = [&window, generator](JobContext& job) {
        return albix::compiler::SelectPhotos(window.model(), window, job, albix::compiler::unitRandom(*generator));
    };
    f[JobAction::SaveRotatedPhotos] = [&window](JobContext& job) {
        return albix::compiler::SaveRotatedPhotos(window.model(), job, window.imageLimits());
    };
    f[JobAction::SaveEditedPhoto] = [&window](JobContext& job) {
        return albix::compiler::SaveEditedPhoto(window.model(), window.editorPhoto, window, job, window.imageLimits());
    };
    f.CompileMovie = [&window, &state, releaseMovie, shared](JobContext& job, const std::string& out) {
        const std::string shown = window.previewMovie();
        const bool playing = window.moviePreview() && window.moviePreview()->Playing();
        albix::compiler::CompileInputs inputs;
        const albix::startup::AlbumModel& model = window.model();
        for (const albix::startup::PhotoEntry& photo : model.selected().entries()) {
            inputs.photoPaths.push_back(photo.photoPath);
            inputs.sourceFiles.push_back(photo.infPath);
        }
        inputs.releaseMovie = releaseMovie;
        albix::startup::DataFileContext ctx{state, *shared->services, *shared->source};
        albix::compiler::DataFileChunks chunks(ctx, state.Dbname);
        JobResult result = albix::compiler::CompileMovie(state, job, chunks, inputs, out);
        // A build that did not finish left the earlier movie of that name as it was: the preview
        // shows it again, so the exports that take the preview's movie do not get "STOP".
        if (!result.done() && shown != window.previewMovie()) {
            window.setPreviewMovie(shown);
            if (!playing) window.previewStop();
        }
        return result;
    };
    f.ReplaceSwfMusic = [&state, releaseMovie, lame = programs.lameProgram](JobContext& job, const std::string& movie,
                                                                            const std::string& music) {
        albix::compiler::MusicOptions options;
        options.lameProgram = lame();
        options.releaseMovie = releaseMovie;
        return albix::compiler::ReplaceSwfMusic(state, job, movie, music, options);
    };
    f[JobAction::MakeExe] = [&state, projector = programs.projectorProgram](JobContext& job) {
        return albix::compiler::MakeExe(state, job, projector(state.AppFolder));
    };

    // Further job groups are wired from files of their own, one line each.
    // -- template and movie opening
    window.commands().wireOpenJobs(f, albix::startup::gui::AlbumSettings().maxLongValueBytes());

    // -- photo grid filling
    albix::ui::wireGridJobs(window, state, f);

    // -- data file creation
    wireDataFileCreation(window, state, f, shared->services);
}

}  // namespace albix::app
