#pragma once
// One opening of a template database, and of each of its tables, for a run of reads: a template
// read walking every slot's size, a build reading every chunk. A table kept open remembers its
// row count and its place, so reads in row order cost time in proportion to the rows, where
// opening anew for each read would scan the table again each time.

#include "albix/startup/template_source.h"

#include <map>
#include <memory>
#include <string>

namespace albix::startup {

class KeptOpenSource final : public TemplateSource {
public:
    explicit KeptOpenSource(TemplateSource& inner) : inner_(inner) {}
    // The database already open for the same path, or a new opening (which drops the old one).
    std::unique_ptr<TemplateDatabase> open(const std::string& path, std::string* error) override;
    int opens() const { return opens_; }

    struct Kept;

private:
    TemplateSource& inner_;
    std::shared_ptr<Kept> kept_;
    std::string path_;
    int opens_ = 0;
};

}  // namespace albix::startup
