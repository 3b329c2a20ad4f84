#pragma once
// The build's view of the open template data file: its resource rows through the data-file
// reader, over one opening of the database for the whole build.

#include "albix/compiler/movie_compiler.h"
#include "albix/startup/data_file.h"
#include "albix/startup/template_source.h"

#include <memory>
#include <string>

namespace albix::compiler {

// Opens a template database once and hands the same one out again for the same path.
class KeptOpenSource final : public startup::TemplateSource {
public:
    explicit KeptOpenSource(startup::TemplateSource& inner) : inner_(inner) {}
    std::unique_ptr<startup::TemplateDatabase> open(const std::string& path, std::string* error) override;
    int opens() const { return opens_; }

private:
    startup::TemplateSource& inner_;
    std::unique_ptr<startup::TemplateDatabase> db_;
    std::string path_;
    int opens_ = 0;
};

class DataFileChunks final : public TemplateChunkSource {
public:
    DataFileChunks(startup::DataFileContext& ctx, std::string dbPath)
        : source_(ctx.source), ctx_{ctx.state, ctx.ui, source_}, dbPath_(std::move(dbPath)) {}

    std::optional<std::vector<uint8_t>> chunk(int row, std::string* error) override;
    std::optional<startup::Variant> slotValue(int row, const std::string& field, std::string* error) override;
    // How often the database was opened so far.
    int databaseOpens() const { return source_.opens(); }

private:
    KeptOpenSource source_;
    startup::DataFileContext ctx_;
    std::string dbPath_;
};

}  // namespace albix::compiler
