/*
 * Reads and builds ZIP archives in memory through libzip's buffer sources. The reader lists an
 * archive's entries once on opening and keeps the archive open so that the writer can copy
 * compressed data out of it. The writer is created, given entries by `copy_raw` and `add_stored`,
 * and ended by `finish`. Adding an entry only registers its source; libzip reads the data when
 * `finish` closes the archive, so input buffers and readers must live until then.
 */
#include "exports/zip_memory.hpp"

#include <zip.h>

#include <utility>

namespace moraven::exports {

namespace {

// The DOS date packs years since 1980 from bit 9, the month from bit 5 and the day below: 0, 1, 1
// gives 33. A fixed date keeps the clock out of the archive's bytes.
constexpr zip_uint16_t kDosDate1980 = (0 << 9) | (1 << 5) | 1;
constexpr zip_uint16_t kDosTimeMidnight = 0;

std::string error_text(zip_error_t* error) { return zip_error_strerror(error); }

// The text is copied before `zip_error_fini`, because the error object may own the characters it
// points to.
std::string code_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = error_text(&error);
  zip_error_fini(&error);
  return text;
}

}  // namespace

std::string zip_inconsistent_text() { return code_text(ZIP_ER_INCONS); }

void ZipBytesReader::Closer::operator()(zip* archive) const {
  // Discarding closes the archive without writing anything and releases its source too.
  if (archive != nullptr) zip_discard(archive);
}

Result<ZipBytesReader> ZipBytesReader::open(std::string_view bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer; it is not copied either.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    std::string text = error_text(&error);
    zip_error_fini(&error);
    return fail(text);
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    std::string text = error_text(&error);
    zip_error_fini(&error);
    // A failed open leaves the source with the caller; after a successful one it belongs to the
    // archive and must not be freed here.
    zip_source_free(source);
    return fail(text);
  }
  zip_error_fini(&error);
  ZipBytesReader reader;
  // Handed over before the loop, so an early return there closes the archive.
  reader.archive_.reset(archive);
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The raw flag gives the name as the archive stores it, without conversion, which lets
    // `copy_raw` write the same bytes back.
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &stat) != 0)
      return fail(std::string(zip_strerror(archive)));
    reader.entries_.push_back({.name = stat.name != nullptr ? stat.name : "",
                               .compressedSize = stat.comp_size,
                               .crc = stat.crc,
                               .stored = stat.comp_method == ZIP_CM_STORE});
  }
  return reader;
}

// Owns the open archive and one extra reference to the buffer it writes into. The archive goes
// first on destruction, giving up its own reference, then the kept one is released.
struct ZipBytesWriter::State {
  zip_source_t* out = nullptr;
  zip_t* archive = nullptr;
  ~State() {
    if (archive != nullptr) zip_discard(archive);
    if (out != nullptr) zip_source_free(out);
  }
  std::string failure() const { return zip_strerror(archive); }
  Status finish_entry(zip_int64_t index, zip_int32_t method) {
    const auto at = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive, at, method, 0) != 0 ||
        zip_file_set_dostime(archive, at, kDosTimeMidnight, kDosDate1980, 0) != 0)
      return fail(failure());
    return {};
  }
};

// Defaulted here rather than in the header because `unique_ptr` needs the complete `State` to
// delete it.
ZipBytesWriter::ZipBytesWriter(ZipBytesWriter&&) noexcept = default;
ZipBytesWriter& ZipBytesWriter::operator=(ZipBytesWriter&&) noexcept = default;
ZipBytesWriter::~ZipBytesWriter() = default;

Result<ZipBytesWriter> ZipBytesWriter::create() {
  ZipBytesWriter writer;
  writer.state_ = std::make_unique<State>();
  zip_error_t error;
  zip_error_init(&error);
  writer.state_->out = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (writer.state_->out == nullptr) {
    std::string text = error_text(&error);
    zip_error_fini(&error);
    return fail(text);
  }
  // The archive closes its source; the writer keeps it to read the result.
  zip_source_keep(writer.state_->out);
  writer.state_->archive = zip_open_from_source(writer.state_->out, ZIP_TRUNCATE, &error);
  if (writer.state_->archive == nullptr) {
    std::string text = error_text(&error);
    zip_error_fini(&error);
    return fail(text);
  }
  zip_error_fini(&error);
  return writer;
}

Status ZipBytesWriter::copy_raw(const ZipBytesReader& from, std::uint64_t index) {
  if (index >= from.entries().size()) return fail(code_text(ZIP_ER_INVAL));
  const ZipEntryInfo& entry = from.entries()[index];
  // Takes the data still compressed, from offset 0 to the end (-1). The source keeps pointing into
  // `from`.
  zip_source_t* source = zip_source_zip(state_->archive, from.archive(), index, ZIP_FL_COMPRESSED, 0, -1);
  if (source == nullptr) return fail(state_->failure());
  const zip_int64_t added = zip_file_add(state_->archive, entry.name.c_str(), source, ZIP_FL_ENC_RAW);
  if (added < 0) {
    // The archive takes over the source only when the add succeeds.
    zip_source_free(source);
    return fail(state_->failure());
  }
  // A stored entry stays stored; a deflated one keeps its compressed data as it is.
  return state_->finish_entry(added, entry.stored ? ZIP_CM_STORE : ZIP_CM_DEFAULT);
}

Status ZipBytesWriter::add_stored(const std::string& name, std::string_view bytes, const std::string* password) {
  zip_source_t* source = zip_source_buffer(state_->archive, bytes.data(), bytes.size(), 0);
  if (source == nullptr) return fail(state_->failure());
  // Without an overwrite flag, libzip refuses a name that the archive already holds, so a
  // duplicate ends as a failure.
  const zip_int64_t added = zip_file_add(state_->archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (added < 0) {
    zip_source_free(source);
    return fail(state_->failure());
  }
  TRY(state_->finish_entry(added, ZIP_CM_STORE));
  if (password != nullptr &&
      zip_file_set_encryption(state_->archive, static_cast<zip_uint64_t>(added), ZIP_EM_AES_256, password->c_str()) != 0)
    return fail(state_->failure());
  return {};
}

Result<std::string> ZipBytesWriter::finish() {
  // The real work happens here: entries are read, encrypted where asked and written to the buffer.
  // On failure the archive stays open and `State` discards it later.
  if (zip_close(state_->archive) != 0) return fail(state_->failure());
  // A successful close has freed the archive; clearing the pointer keeps the destructor from
  // discarding it again. The writer takes no more entries after this.
  state_->archive = nullptr;
  zip_source_t* out = state_->out;
  zip_stat_t stat;
  zip_stat_init(&stat);
  // The buffer outlived the close only through the reference kept in `create`.
  if (zip_source_open(out) != 0) return fail(error_text(zip_source_error(out)));
  std::string bytes;
  if (zip_source_stat(out, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) != 0) {
    bytes.resize(stat.size);
    const zip_int64_t got = zip_source_read(out, bytes.data(), bytes.size());
    // One read must deliver the whole archive; a shorter one counts as a failure.
    if (got < 0 || static_cast<zip_uint64_t>(got) != stat.size) {
      zip_source_close(out);
      return fail(error_text(zip_source_error(out)));
    }
  }
  zip_source_close(out);
  return bytes;
}

}  // namespace moraven::exports
