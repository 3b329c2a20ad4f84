// make-template OUT.tpe|OUT.dma|OUT.mfd --slots 640x480,480x640[,...] [options]
// Writes a template data file holding a plain placeholder movie with one photo slot per size.
#include "template_maker.h"

#include "platform/system/qt/settings.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: make-template OUT.tpe|OUT.dma|OUT.mfd --slots WxH[,WxH...]\n"
                 "         [--data-key KEY] [--template-key KEY] [--music-length TEXT] [--label TEXT]\n"
                 "         [--placeholder-bytes N]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string out = argv[1];
    std::optional<std::vector<std::string>> slots;
    make_template::TemplateTexts texts;
    texts.dataKey = std::string(platform::system::kDefaultDataKey);
    unsigned long placeholder = 32;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc) return usage();
        std::string v = argv[++i];
        if (a == "--slots") slots = make_template::parseSlotList(v);
        else if (a == "--data-key") texts.dataKey = v;
        else if (a == "--template-key") texts.templateKey = v;
        else if (a == "--music-length") texts.musicLength = v;
        else if (a == "--label") texts.label = v;
        else if (a == "--placeholder-bytes") {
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
    if (!slots) {
        std::fprintf(stderr, "make-template: --slots needs sizes like 640x480,480x640\n");
        return 2;
    }
    auto movie = make_template::placeholderMovie(*slots, uint32_t(placeholder));
    std::string error;
    if (!make_template::writeTemplate(out, *kind, movie, texts, &error)) {
        std::fprintf(stderr, "make-template: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
