#pragma once
// The build's view of the open template data file: its resource rows through the data-file
// reader, over one opening of the database and its resource table for the whole build.

#include "albix/compiler/movie_compiler.h"
#include "albix/startup/data_file.h"
#include "albix/startup/kept_open_source.h"
#include "albix/startup/template_source.h"

#include <memory>
#include <string>

namespace albix::compiler {

class DataFileChunks final : public TemplateChunkSource {
public:
    DataFileChunks(startup::DataFileContext& ctx, std::string dbPath)
        : source_(ctx.source), ctx_{ctx.state, ctx.ui, source_}, dbPath_(std::move(dbPath)) {}

    std::optional<std::vector<uint8_t>> chunk(int row, std::string* error) override;
    std::optional<startup::Variant> slotValue(int row, const std::string& field, std::string* error) override;
    // How often the database was opened so far.
    int databaseOpens() const { return source_.opens(); }

private:
    startup::KeptOpenSource source_;
    startup::DataFileContext ctx_;
    std::string dbPath_;
};

}  // namespace albix::compiler
