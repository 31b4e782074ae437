#include "i18n/language_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

#include <fmt/format.h>

#include "i18n/text_tree.hpp"
#include "i18n/translate.hpp"

namespace moraven::i18n {

namespace {

// The user's text for a failed file operation, in the interface language.
std::string io_error_text(int error_number) {
  switch (error_number) {
    case ENOENT:
    case ENOTDIR: return translate("core-storage.fileOrFolderMissing");
    case EACCES:
    case EPERM: return translate("core-storage.accessDenied");
    case EROFS: return translate("core-storage.readOnlyLocation");
    case ENOSPC:
    case EDQUOT: return translate("core-storage.storageFull");
    default: return std::system_category().message(error_number);
  }
}

std::string temporary_name() {
  std::random_device device;
  std::uint64_t a = (std::uint64_t{device()} << 32) | device();
  std::uint64_t b = (std::uint64_t{device()} << 32) | device();
  return fmt::format(".{:016x}{:016x}.part", a, b);
}

// Temporary sibling, flushed to the device, then renamed over the target; the
// target holds either its old or its new content.
Status write_atomically(const std::filesystem::path& target, std::string_view bytes) {
  std::filesystem::path folder = target.parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(io_error_text(ec.value()));
  std::filesystem::path temporary = folder / temporary_name();
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return fail(io_error_text(errno));
  auto give_up = [&](int error_number) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return fail(io_error_text(error_number));
  };
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return give_up(errno);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return give_up(errno);
  if (::close(fd) != 0) {
    int error_number = errno;
    ::unlink(temporary.c_str());
    return fail(io_error_text(error_number));
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    int error_number = errno;
    ::unlink(temporary.c_str());
    return fail(io_error_text(error_number));
  }
  // Make the rename itself durable; a failure here does not undo the write.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace

std::string language_file_content(Language language) {
  return fmt::format("{{\"language\":{}}}", json_quote(language_code(language)));
}

std::optional<Language> read_language_file_content(std::string_view content) {
  auto tree = parse_text_tree(content);
  if (!tree || tree->is_text()) return std::nullopt;
  const TextObject& object = tree->object();
  if (object.size() != 1 || object[0].first != "language" || !object[0].second.is_text()) return std::nullopt;
  return language_from_code(object[0].second.text());
}

void load_language(const std::filesystem::path& config_folder) {
  std::ifstream in(config_folder / language_file_name, std::ios::binary);
  if (!in) return;
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return;
  if (auto language = read_language_file_content(content)) set_interface_language(*language);
}

Status save_language(const std::optional<std::filesystem::path>& config_folder, Language language) {
  if (!config_folder || config_folder->empty()) return fail(translate("core-storage.configFolderMissing"));
  TRY(write_atomically(*config_folder / language_file_name, language_file_content(language)));
  set_interface_language(language);
  return {};
}

}  // namespace moraven::i18n
