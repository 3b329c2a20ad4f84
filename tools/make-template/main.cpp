// make-template OUT.tpe|OUT.dma|OUT.mfd --slots 640x480,480x640[,...] [options]
// Writes a template data file. Its movie shows each photo slot in turn with a simple move and
// fade over a streaming MP3 tone that LAME encodes; --placeholder-bytes N writes instead a plain
// movie without sound whose slots hold N placeholder bytes each.
#include "template_maker.h"
#include "tools/template-movie/template_movie.h"

#include "albix/startup/setting_keys.h"
#include "platform/system/file_util.h"
#include "platform/system/input_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Whether two output names end in one file: the same file now, or the same path once resolved.
bool namesOneFile(const std::string& a, const std::string& b) {
    if (platform::system::sameFile(a.c_str(), b.c_str())) return true;
    std::error_code ea, eb;
    const std::filesystem::path ca = std::filesystem::weakly_canonical(a, ea),
                                cb = std::filesystem::weakly_canonical(b, eb);
    return !ea && !eb && ca == cb;
}

int usage() {
    std::fprintf(stderr, "usage: make-template OUT.tpe|OUT.dma|OUT.mfd --slots WxH[,WxH...]\n"
                         "         [--seconds S] [--rate 11.025|22.05|44.1] [--stereo] [--movie OUT.swf]\n"
                         "         [--lame PROGRAM] [--placeholder-bytes N]\n"
                         "         [--data-key KEY] [--template-key KEY] [--music-length TEXT] [--label TEXT]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // A write past the file size limit fails and is reported; it does not end the program.
    platform::system::ignoreFileSizeSignal();
    if (argc < 2) return usage();
    std::string out = argv[1];
    std::optional<std::vector<std::string>> slots;
    std::string slotsWhy = "needs sizes like 640x480,480x640";  // also when --slots is missing
    make_template::TemplateTexts texts;
    texts.dataKey = std::string(albix::startup::kDefaultDataKey);
    unsigned long placeholder = 0;
    template_movie::MoviePlan plan;
    std::string moviePath;
    // Options a kind may have no place for, as given.
    std::vector<std::string> tpeOnly;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--stereo") {
            plan.stereo = true;
            continue;
        }
        if (i + 1 >= argc) return usage();
        std::string v = argv[++i];
        if (a == "--slots") slots = make_template::parseSlotList(v, &slotsWhy);
        else if (a == "--data-key") {
            texts.dataKey = v;
            tpeOnly.push_back(a);
        } else if (a == "--template-key") {
            texts.templateKey = v;
            tpeOnly.push_back(a);
        } else if (a == "--music-length") {
            texts.musicLength = v;
            tpeOnly.push_back(a);
        } else if (a == "--label") {
            texts.label = v;
            tpeOnly.push_back(a);
        } else if (a == "--movie") moviePath = v;
        else if (a == "--lame") plan.lameProgram = v;
        else if (a == "--rate") {
            auto code = template_movie::parseRate(v);
            if (!code) return usage();
            plan.rateCode = *code;
        } else if (a == "--seconds") {
            char* end = nullptr;
            plan.seconds = std::strtod(v.c_str(), &end);
            if (!end || *end || !(plan.seconds > 0) || plan.seconds > 3600) return usage();
        } else if (a == "--placeholder-bytes") {
            char* end = nullptr;
            placeholder = std::strtoul(v.c_str(), &end, 10);
            if (!end || *end || placeholder < 4 || placeholder > (1u << 20)) return usage();
        } else return usage();
    }
    auto kind = make_template::kindOfPath(out);
    if (!kind) {
        std::fprintf(stderr, "make-template: the output must end in .tpe, .dma or .mfd\n");
        return 2;
    }
    // Only a ".tpe" template table has rows for these texts, and only its texts are scrambled;
    // dropping them would make a template that silently lacks what was asked for.
    if (*kind != make_template::Kind::Tpe && !tpeOnly.empty()) {
        const std::string& first = tpeOnly.front();
        const char* what = first == "--music-length" ? "music length"
                           : first == "--label"      ? "label"
                                                     : "scrambled texts";
        std::fprintf(stderr, "make-template: %s: a %s template has no %s (only .tpe templates do)\n", first.c_str(),
                     *kind == make_template::Kind::Dma ? ".dma" : ".mfd", what);
        return 2;
    }
    // The movie is written first: over the template's own name it would be lost to the template.
    if (!moviePath.empty() && namesOneFile(moviePath, out)) {
        std::fprintf(stderr, "make-template: --movie names the template itself\n");
        return 2;
    }
    if (!slots) {
        std::fprintf(stderr, "make-template: --slots %s\n", slotsWhy.c_str());
        return 2;
    }
    make_template::TemplateMovie movie;
    std::string error;
    if (placeholder > 0) {
        movie = make_template::placeholderMovie(*slots, uint32_t(placeholder));
    } else {
        auto sizes = template_movie::parseSlots([&] {
            std::string joined;
            for (auto& s : *slots) joined += (joined.empty() ? "" : ",") + s;
            return joined;
        }());
        if (!sizes) {
            std::fprintf(stderr, "make-template: slot sizes of the generated movie run from 1 to 8192 pixels\n");
            return 2;
        }
        plan.slots = *sizes;
        auto g = template_movie::generateTemplateMovie(plan, &error);
        if (!g) {
            std::fprintf(stderr, "make-template: %s\n", error.c_str());
            return 1;
        }
        movie.movie = std::move(g->movie);
        for (auto& s : g->slots) movie.slots.push_back({s.position, s.placeholderLength, s.size});
    }
    if (!moviePath.empty() && !platform::system::writeFileAtomic(moviePath, movie.movie, &error)) {
        std::fprintf(stderr, "make-template: %s\n", error.c_str());
        return 1;
    }
    if (!make_template::writeTemplate(out, *kind, movie, texts, &error)) {
        std::fprintf(stderr, "make-template: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
