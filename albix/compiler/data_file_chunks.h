#pragma once
// The build's view of the open template data file: its resource rows through the data-file
// reader (which opens the file anew for every read).

#include "albix/compiler/movie_compiler.h"
#include "albix/startup/data_file.h"

#include <string>

namespace albix::compiler {

class DataFileChunks final : public TemplateChunkSource {
public:
    DataFileChunks(startup::DataFileContext& ctx, std::string dbPath) : ctx_(ctx), dbPath_(std::move(dbPath)) {}

    std::optional<std::vector<uint8_t>> chunk(int row, std::string* error) override;
    std::optional<startup::Variant> slotValue(int row, const std::string& field, std::string* error) override;

private:
    startup::DataFileContext& ctx_;
    std::string dbPath_;
};

} // namespace albix::compiler
