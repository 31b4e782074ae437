/*
 * Drives the plug-in's commands through the dispatcher, as a caller would, and compares the reply
 * texts with the translated messages. The fixture builds an application, registers the commands
 * and grants one temporary folder, while a second folder stays ungranted. The tests put real
 * files, folders and links into both and read them back by path. The last test checks the fixed
 * answers about the scanner and recognition on both sides of the image limit.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "app/application.hpp"
#include "app/dispatcher.hpp"
#include "app/file_access.hpp"
#include "document-ocr/ocr.hpp"
#include "i18n/translate.hpp"
#include "storage/granted_paths.hpp"
#include "testing/temp_workspace.hpp"

namespace moraven::document_ocr {
void register_commands(app::CommandRegistry& registry);
namespace {

namespace fs = std::filesystem;

// Members are destroyed in reverse order, so the application goes before the temporary folders it
// worked on.
struct OcrCommands : ::testing::Test {
  testing::TempWorkspace workspace;
  testing::TempDir picked;
  testing::TempDir outside;
  std::unique_ptr<app::Application> app = std::make_unique<app::Application>();
  std::shared_ptr<app::FileAccess> access = std::make_shared<app::FileAccess>();

  // The handlers look up their state on each call, so the states must be in place before a test
  // invokes a command. The folder can be granted last because the application shares the same
  // FileAccess object.
  OcrCommands() {
    register_commands(app->commands());
    app->states().put(workspace.shared());
    app->states().put(access);
    app->states().put(std::make_shared<DocumentOcr>());
    access->grant_folder(picked.path());
  }
  ~OcrCommands() override { app->shutdown(); }
  app::Reply call(const std::string& name, const std::string& args) {
    return app::invoke_command(*app, name, args);
  }
  // The path goes into the JSON text unescaped, so it must not contain quotes or backslashes.
  app::Reply read(const fs::path& path, std::uint64_t max = 100) {
    return call("read_granted_file", fmt::format(R"({{"path":"{}","maxBytes":{}}})", path.string(), max));
  }
};

void write(const fs::path& path, std::string_view bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST_F(OcrCommands, a_granted_receipt_file_is_read_within_its_limit) {
  write(picked / "a.PDF", std::string_view("12\0\xff5", 5));
  const auto whole = read(picked / "a.PDF", 5);
  ASSERT_TRUE(whole.ok()) << whole.text();
  EXPECT_TRUE(whole.binary());
  EXPECT_EQ(whole.text(), std::string_view("12\0\xff5", 5));
  // The file has 5 bytes: a limit of 5 admits it, a limit of 4 does not.
  EXPECT_EQ(read(picked / "a.PDF", 4).text(), i18n::translate("core-storage.grantedFileTooLarge"));
  EXPECT_EQ(call("read_granted_file",
                 fmt::format(R"({{"path":"file://{}","maxBytes":9}})", (picked / "a.PDF").string()))
                .text(),
            std::string_view("12\0\xff5", 5));
  const auto receipts = storage::receipt_file_profile(100);
  for (const char* name : {"x.HEIC", "y.zip", "z.jpeg"}) EXPECT_TRUE(receipts.accepts(name)) << name;
  // In std::filesystem a name that only starts with a dot has no extension, so ".pdf" is refused
  // just like "README".
  for (const char* name : {"notes.txt", "README", ".pdf"}) EXPECT_FALSE(receipts.accepts(name)) << name;
  write(picked / "notes.txt", "x");
  EXPECT_EQ(read(picked / "notes.txt").text(), i18n::translate("core-storage.unsupportedReceiptFile"));
}

TEST_F(OcrCommands, paths_outside_the_grant_are_refused_also_through_links_on_the_way) {
  // The target exists and has an accepted extension, so the refusals below come from the missing
  // grant alone.
  write(outside / "secret.pdf", "secret");
  fs::create_directories(picked / "sub");
  struct Case {
    fs::path path;
    std::string error;
  } cases[] = {
      {outside / "secret.pdf", i18n::translate("core-storage.notGranted")},
      {picked / "sub" / ".." / ".." / fs::path(outside.path()).filename() / "secret.pdf",
       i18n::translate("core-storage.notGranted")},
      {fs::path("relative.pdf"), i18n::translate("core-storage.notGranted")},
  };
  // The second case begins with the granted folder's own path, but its two ".." steps climb to the
  // parent and then down into the other folder. Comparing path prefixes as text would let it
  // through.
  for (const auto& c : cases) EXPECT_EQ(read(c.path).text(), c.error) << c.path;

  // A link in the last place is not followed; a linked folder on the way leads to where the file really is.
  fs::create_symlink(outside / "secret.pdf", picked / "link.pdf");
  EXPECT_EQ(read(picked / "link.pdf").text(), i18n::translate("core-storage.notARegularFile"));
  fs::create_directory_symlink(outside.path(), picked / "folder");
  // Here the last part is an ordinary file, so only its resolved location shows that it lies
  // outside the grant.
  EXPECT_EQ(read(picked / "folder" / "secret.pdf").text(), i18n::translate("core-storage.notGranted"));
  fs::create_directories(picked / "dir.pdf");
  EXPECT_EQ(read(picked / "dir.pdf").text(), i18n::translate("core-storage.notARegularFile"));
}

TEST_F(OcrCommands, the_program_offers_no_scanner_and_no_native_recognition) {
  EXPECT_EQ(call("scan_document", R"({"pageLimit":3})").text(),
            i18n::translate("core-receipts.scannerUnavailable"));
  EXPECT_EQ(call("document_scanner_capability", "{}").text(), "false");
  // The resize appends exactly size filler bytes after the six leading ones, so the file part
  // measured by the command is size bytes long, not size + 6.
  auto payload = [](std::size_t size) {
    std::vector<std::uint8_t> bytes = {2, 0, 0, 0, '{', '}'};
    bytes.resize(bytes.size() + size, 0x7f);
    return app::RequestBody(app::RawBody{std::move(bytes)});
  };
  // An image of exactly the limit gets past the size check and shows the engine's own answer; one
  // more byte stops before the engine.
  EXPECT_EQ(app::invoke_command(*app, "recognize_image_native", payload(kNativeImageLimit)).text(),
            "Native OCR is not available on this operating system.");
  EXPECT_EQ(app::invoke_command(*app, "recognize_image_native", payload(kNativeImageLimit + 1)).text(),
            i18n::translate("core-storage.ocrImageTooLarge"));
}

}  // namespace
}  // namespace moraven::document_ocr
