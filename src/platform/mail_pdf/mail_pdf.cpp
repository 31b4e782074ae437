/*
 * Turns the raw bytes of a mail into a self-contained HTML page and prints it to PDF through
 * WebKitGTK. GMime parses the mail, cid references become data addresses, and escaped header rows
 * are set above the body. The page goes into a temporary folder, where an offscreen web view loads
 * it and prints the PDF beside it. GTK work runs on the default main loop's thread while the
 * caller blocks on a future, so the caller must be on another thread. Both sides share a Job
 * through shared_ptr copies, which lets signals arrive after the caller has given up.
 */
#include "platform/mail_pdf/mail_pdf.hpp"

#include <fmt/format.h>
#include <gmime/gmime.h>
#include <gtk/gtk.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "diagnostics/log.hpp"
#include "i18n/translate.hpp"

namespace moraven::platform::mail_pdf {
namespace {

namespace fs = std::filesystem;

// Goes into the page's own head. Whatever is not listed falls under default-src 'none', so a
// mail's https image is not fetched, while embedded data images still show. Inline styles must
// stay allowed for the style attributes of the header table. The value sits in a double-quoted
// attribute, so it may contain single quotes but no double ones.
constexpr std::string_view kPolicy =
    "default-src 'none'; img-src data:; style-src 'unsafe-inline'; font-src data:";

// Owns one reference and drops it at scope end. The constructor takes over the caller's reference
// without adding one, so borrowed pointers must not be put in here. Copying is deleted because two
// owners would release the same reference twice.
template <class T>
struct GObjectRef {
  T* p = nullptr;
  explicit GObjectRef(T* ptr = nullptr) : p(ptr) {}
  ~GObjectRef() {
    if (p) g_object_unref(p);
  }
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
};

// EVP_EncodeBlock writes four characters for each started group of three bytes and then a
// terminating NUL, hence the extra byte. Four input bytes need 4 * ((4 + 2) / 3) + 1 = 9; the
// returned length is 8, and the resize cuts the NUL off.
std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Gives the content with its transfer encoding undone, so a base64 part comes back as the raw
// bytes. A part without content gives an empty string.
std::string part_bytes(GMimePart* part) {
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  if (content == nullptr) return {};
  GObjectRef<GMimeStream> stream(g_mime_stream_mem_new());
  g_mime_data_wrapper_write_to_stream(content, stream.p);
  GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.p));
  // The array belongs to the memory stream, so the bytes are copied out before the stream is
  // released on return.
  return std::string(reinterpret_cast<const char*>(array->data), array->len);
}

std::string address_text(InternetAddress* address) {
  const char* name = internet_address_get_name(address);
  std::string display = name ? name : "";
  std::string mail;
  if (INTERNET_ADDRESS_IS_MAILBOX(address)) {
    const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
    mail = addr ? addr : "";
  }
  if (!display.empty() && !mail.empty()) return display + " <" + mail + ">";
  return display.empty() ? mail : display;
}

std::string address_list_text(InternetAddressList* list) {
  std::string out;
  if (list == nullptr) return out;
  int count = internet_address_list_length(list);
  for (int i = 0; i < count; ++i) {
    if (i) out += ", ";
    out += address_text(internet_address_list_get_address(list, i));
  }
  return out;
}

struct InlineImage {
  std::string id, subtype, bytes;
};

// Callback for g_mime_message_foreach; data points to the vector to fill. Parts without a
// Content-ID are passed over because the body has no cid address for them.
void collect_images(GMimeObject*, GMimeObject* part, gpointer data) {
  auto* images = static_cast<std::vector<InlineImage>*>(data);
  if (!GMIME_IS_PART(part)) return;
  const char* id = g_mime_object_get_content_id(part);
  GMimeContentType* type = g_mime_object_get_content_type(part);
  if (id == nullptr || *id == '\0' || type == nullptr) return;
  const char* media = g_mime_content_type_get_media_type(type);
  if (media == nullptr || g_ascii_strcasecmp(media, "image") != 0) return;
  const char* sub = g_mime_content_type_get_media_subtype(type);
  // The id comes without the angle brackets of the Content-ID header, so <img1> is stored as img1,
  // the form used after "cid:". The subtype falls back to png when the header gives none.
  images->push_back({id, sub && *sub ? sub : "png", part_bytes(GMIME_PART(part))});
}

// The first text/html part that is not an attachment.
void find_html(GMimeObject*, GMimeObject* part, gpointer data) {
  auto* found = static_cast<GMimeObject**>(data);
  // The walk cannot be stopped early, so once a part is found the remaining calls return here. The
  // stored pointer is borrowed from the message and is valid only as long as the message lives.
  if (*found != nullptr || !GMIME_IS_TEXT_PART(part)) return;
  GMimeContentType* type = g_mime_object_get_content_type(part);
  if (type == nullptr || !g_mime_content_type_is_type(type, "text", "html")) return;
  if (GMIME_IS_PART(part) && g_mime_part_is_attachment(GMIME_PART(part))) return;
  *found = part;
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, since an empty one matches at each
// position.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Fixed to German whatever the interface language is, so the labels in the PDF do not change with
// the user's setting.
std::string label(std::string_view key) { return std::string(i18n::translate(i18n::Language::de, key)); }

}  // namespace

// Each character is looked at once, so the ampersand of an inserted entity is not escaped again.
// The single quote is left as it is, so the result fits element text and double-quoted attributes,
// not single-quoted ones.
std::string escape_html(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::optional<std::string> mail_page_html(std::string_view bytes) {
  static std::once_flag gmime;
  // GMime has to be initialised before its first use; call_once keeps concurrent first callers
  // from doing it twice.
  std::call_once(gmime, [] { g_mime_init(); });
  GObjectRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
  GObjectRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream.p));
  GObjectRef<GMimeMessage> message(g_mime_parser_construct_message(parser.p, nullptr));
  if (message.p == nullptr) return std::nullopt;
  GMimeObject* html = nullptr;
  g_mime_message_foreach(message.p, find_html, &html);
  if (html == nullptr) return std::nullopt;
  // The text is returned converted to UTF-8, which matches the charset the page declares, and the
  // caller has to free it.
  char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(html));
  std::string body = text ? text : "";
  g_free(text);

  std::vector<InlineImage> images;
  g_mime_message_foreach(message.p, collect_images, &images);
  // Longer ids go first because one id can begin another: replacing "cid:img1" first would also
  // hit "cid:img10" and leave a stray 0 behind the data address. With equal ids the mail's order
  // is kept, so the first image wins and the later one finds no reference left.
  std::stable_sort(images.begin(), images.end(),
                   [](const InlineImage& a, const InlineImage& b) { return a.id.size() > b.id.size(); });
  for (const auto& image : images) {
    std::string reference = "cid:" + image.id;
    // Images the body does not refer to are skipped before the costly base64 step.
    if (body.find(reference) == std::string::npos) continue;
    replace_all(body, reference,
                "data:image/" + escape_html(image.subtype) + ";base64," + base64(image.bytes));
  }

  std::string date;
  // The fields are read in the offset of the Date header, not in local time: 09:05 +0200 is shown
  // as 09:05. Without a date the string stays empty and the row is dropped below.
  if (GDateTime* when = g_mime_message_get_date(message.p)) {
    date = fmt::format("{:02}.{:02}.{} {:02}:{:02}", g_date_time_get_day_of_month(when),
                       g_date_time_get_month(when), g_date_time_get_year(when), g_date_time_get_hour(when),
                       g_date_time_get_minute(when));
  }
  const char* subject = g_mime_message_get_subject(message.p);
  const std::pair<std::string, std::string> lines[] = {
      {label("core-mail.pdfFrom"), address_list_text(g_mime_message_get_from(message.p))},
      {label("core-mail.pdfTo"), address_list_text(g_mime_message_get_to(message.p))},
      {label("core-mail.pdfDate"), date},
      {label("core-mail.pdfSubject"), subject ? subject : ""},
  };
  std::string rows;
  for (const auto& [name, value] : lines) {
    if (value.empty()) continue;
    rows += "<tr><th style=\"text-align:left;padding-right:12px\">" + escape_html(name) + "</th><td>" +
            escape_html(value) + "</td></tr>";
  }
  // Header values were escaped above, but the body is inserted as HTML. The policy has to come
  // before it, because a policy in a meta element does not apply to content that precedes it.
  return "<!doctype html><html><head><meta charset=\"utf-8\"><meta http-equiv=\"Content-Security-Policy\" "
         "content=\"" +
         std::string(kPolicy) + "\"></head><body><table style=\"font:13px sans-serif;margin-bottom:12px\">" +
         rows + "</table><hr>" + body + "</body></html>";
}

namespace {

// One rendering, shared between the waiting thread and the window loop.
struct Job {
  // The exact address the signal handlers compare with, to tell the page's own load from other
  // ones.
  std::string page_url;
  std::string pdf_uri;
  std::promise<bool> report;
  std::atomic<bool> reported{false};
  // Created and destroyed on the loop's thread, so it needs no lock.
  GtkWidget* window = nullptr;
  bool printing = false;

  // The first result counts and later ones are dropped. Setting a promise twice would throw, and
  // several signals as well as the closing task may report.
  void finish(bool ok) {
    if (!reported.exchange(true)) report.set_value(ok);
  }
};

void close_window(Job& job) {
  if (job.window) {
    gtk_widget_destroy(job.window);
    job.window = nullptr;
  }
}

// Sixteen random bytes in the form of a version 4 UUID. The masks set the version and variant
// bits: 0xAB in byte 6 becomes 0x4B, and 0xFF in byte 8 becomes 0xBF.
std::string random_uuid() {
  unsigned char b[16];
  RAND_bytes(b, sizeof b);
  b[6] = (b[6] & 0x0F) | 0x40;
  b[8] = (b[8] & 0x3F) | 0x80;
  return fmt::format(
      "{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
      b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

// Keeps the view on its own page. A link, a refresh to another address or a new window is ignored,
// and TRUE tells WebKit that the decision is made. FALSE leaves the rest, including the page's own
// load, to the default handling.
gboolean on_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                   gpointer data) {
  auto* job = static_cast<Job*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION ||
      type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || uri == nullptr || job->page_url != uri) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

// WebKit emits "finished" after "failed" as well. On an error the false is therefore reported
// first, and this true is dropped by Job::finish.
void on_print_finished(WebKitPrintOperation*, gpointer data) {
  static_cast<std::shared_ptr<Job>*>(data)->get()->finish(true);
}
void on_print_failed(WebKitPrintOperation*, GError*, gpointer data) {
  static_cast<std::shared_ptr<Job>*>(data)->get()->finish(false);
}
// GLib calls this when a handler is disconnected or its object goes away; it deletes the
// shared_ptr copy that was made for that one connection.
void release_job(gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Job>*>(data); }

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* holder = static_cast<std::shared_ptr<Job>*>(data);
  Job& job = **holder;
  // Earlier load stages are passed over, and the printing flag keeps a second finished event from
  // starting another print into the same file.
  if (event != WEBKIT_LOAD_FINISHED || job.printing) return;
  const char* uri = webkit_web_view_get_uri(view);
  if (uri == nullptr || job.page_url != uri) return;
  job.printing = true;
  WebKitPrintOperation* print = webkit_print_operation_new(view);
  GtkPrintSettings* settings = gtk_print_settings_new();
  // GTK's file printer together with an output format and address writes the PDF without a dialog.
  // The address has to be a URI, not a path.
  gtk_print_settings_set_printer(settings, "Print to File");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, job.pdf_uri.c_str());
  gtk_print_settings_set_bool(settings, "print-backgrounds", TRUE);
  GtkPaperSize* a4 = gtk_paper_size_new_custom("moraven-a4", "A4", 8.27, 11.69, GTK_UNIT_INCH);
  GtkPageSetup* page = gtk_page_setup_new();
  gtk_page_setup_set_paper_size(page, a4);
  gtk_page_setup_set_orientation(page, GTK_PAGE_ORIENTATION_PORTRAIT);
  gtk_print_settings_set_paper_size(settings, a4);
  webkit_print_operation_set_print_settings(print, settings);
  webkit_print_operation_set_page_setup(print, page);
  // Printing goes on after this function returns, so each connection gets its own copy of the
  // shared_ptr. The job then outlives a caller that has stopped waiting.
  g_signal_connect_data(print, "finished", G_CALLBACK(on_print_finished), new std::shared_ptr<Job>(*holder),
                        release_job, GConnectFlags(0));
  g_signal_connect_data(print, "failed", G_CALLBACK(on_print_failed), new std::shared_ptr<Job>(*holder),
                        release_job, GConnectFlags(0));
  webkit_print_operation_print(print);
  g_object_unref(print);
  g_object_unref(settings);
  g_object_unref(page);
  gtk_paper_size_free(a4);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer data) {
  Job& job = **static_cast<std::shared_ptr<Job>*>(data);
  // Reports at once instead of letting the caller wait for the limit. A failed load of some other
  // address does not decide the job.
  if (uri != nullptr && job.page_url == uri) job.finish(false);
  return FALSE;
}

// Builds the hidden window and starts loading the page; on the loop's thread.
void start_render(const std::shared_ptr<Job>& job) {
  GtkWidget* window = gtk_offscreen_window_new();
  gtk_widget_set_name(window, ("render-" + random_uuid()).c_str());
  // An ephemeral context keeps cookies, cache and other site data off the disk.
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, FALSE);
  webkit_settings_set_enable_javascript_markup(settings, FALSE);
  webkit_settings_set_print_backgrounds(settings, TRUE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
  // The view holds its own references to both objects, so the ones from creation are given back
  // here.
  g_object_unref(settings);
  g_object_unref(context);
  // A bare pointer is enough here because the two connections below hold shared_ptr copies on the
  // same view. All handlers are connected before the load starts, so no signal is missed.
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_policy), job.get());
  g_signal_connect_data(view, "load-changed", G_CALLBACK(on_load_changed), new std::shared_ptr<Job>(job),
                        release_job, GConnectFlags(0));
  g_signal_connect_data(view, "load-failed", G_CALLBACK(on_load_failed), new std::shared_ptr<Job>(job),
                        release_job, GConnectFlags(0));
  gtk_container_add(GTK_CONTAINER(window), view);
  // Nearly the proportions of the printed page: 1123 / 794 and 11.69 / 8.27 both come to about
  // 1.41.
  gtk_window_set_default_size(GTK_WINDOW(window), 794, 1123);
  gtk_widget_show_all(window);  // an offscreen window never appears on the screen
  job->window = window;
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), job->page_url.c_str());
}

// Runs `work` on the thread of the default main loop: the window's when a
// window runs, otherwise a loop thread of our own.
std::atomic<bool> gtk_ready{false};

// Returns true when a thread runs the default loop or the new one could initialise GTK. Being able
// to acquire the context means that no other thread is running it, and it is released at once so
// that the new thread can take it. The outcome is kept for the whole process: after a failed GTK
// start, later calls get false without a new attempt.
bool ensure_loop() {
  static std::once_flag started;
  static std::promise<bool> ready;
  static std::shared_future<bool> ok = ready.get_future().share();
  GMainContext* context = g_main_context_default();
  if (!g_main_context_acquire(context)) return true;  // a loop runs it already
  g_main_context_release(context);
  std::call_once(started, [] {
    std::thread([] {
      GMainContext* context = g_main_context_default();
      // Another thread may have taken the context since the check above; its loop is then used
      // instead.
      if (!g_main_context_acquire(context)) {
        ready.set_value(true);
        return;
      }
      // GTK has to be used from one thread, so it is initialised on the thread that goes on to run
      // the loop. That thread holds the context from here on, which is how later calls notice it.
      bool inited = gtk_init_check(nullptr, nullptr);
      ready.set_value(inited);
      if (!inited) {
        g_main_context_release(context);
        return;
      }
      while (true) g_main_context_iteration(context, TRUE);
    }).detach();
  });
  return ok.get();
}

template <class F>
void on_loop(F work) {
  auto* task = new F(std::move(work));
  // The callable lives on the heap until it has run once, and the destroy notification then
  // deletes it. If the calling thread can take the context itself, GLib runs the work right away
  // instead of queueing it.
  g_main_context_invoke_full(
      g_main_context_default(), G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<F*>(data))();
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) { delete static_cast<F*>(data); });
}

// Blocks the caller for up to the limit and then up to five seconds more for closing the window.
// The limit covers building the window, loading and printing, but not the start of the loop in
// ensure_loop.
std::optional<std::string> print_page(const std::string& html, std::chrono::milliseconds limit) {
  std::string pattern = (fs::temp_directory_path() / "moraven-mail-pdf-XXXXXX").string();
  // mkdtemp writes the final name over the X characters in place, so the string has to be
  // writable, and the folder's path is taken only afterwards.
  if (mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  const fs::path folder = pattern;
  // Removes the folder with the page and the PDF on each way out from here, after the PDF has been
  // read into memory.
  struct Cleanup {
    fs::path folder;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
  } cleanup{folder};
  {
    // The inner scope closes the file, so the whole page is on disk before the view opens it.
    std::ofstream page(folder / "render.html", std::ios::binary);
    page << html;
    if (!page) return std::nullopt;
  }
  gchar* page_url = g_filename_to_uri((folder / "render.html").c_str(), nullptr, nullptr);
  gchar* pdf_uri = g_filename_to_uri((folder / "render.pdf").c_str(), nullptr, nullptr);
  if (page_url == nullptr || pdf_uri == nullptr) {
    g_free(page_url);
    g_free(pdf_uri);
    return std::nullopt;
  }
  auto job = std::make_shared<Job>();
  job->page_url = page_url;
  job->pdf_uri = pdf_uri;
  g_free(page_url);
  g_free(pdf_uri);
  if (!ensure_loop()) return std::nullopt;
  auto report = job->report.get_future();
  on_loop([job] { start_render(job); });
  // get() is called only once the result is there; after a timeout it would block without limit.
  bool ok = report.wait_for(limit) == std::future_status::ready && report.get();
  // The window goes whatever the outcome; a late report finds the promise already kept.
  std::promise<void> closed;
  auto closed_future = closed.get_future();
  // Queued behind start_render with the same priority, so the window exists when it is to be
  // destroyed. The promise moves into the task, which can then still keep it after this function
  // has stopped waiting.
  on_loop([job, done = std::make_shared<std::promise<void>>(std::move(closed))] {
    job->finish(false);
    close_window(*job);
    done->set_value();
  });
  closed_future.wait_for(std::chrono::seconds(5));
  if (!ok) return std::nullopt;
  std::ifstream pdf(folder / "render.pdf", std::ios::binary);
  if (!pdf) return std::nullopt;
  std::ostringstream bytes;
  bytes << pdf.rdbuf();
  // An empty file counts as a failure even when the print reported success.
  if (bytes.str().empty()) return std::nullopt;
  return bytes.str();
}

}  // namespace

std::optional<std::string> render_mail_as_pdf(std::string_view message, const diagnostics::Diagnostics* log,
                                              std::chrono::milliseconds limit) {
  auto page = mail_page_html(message);
  // A mail that gives no page is not a rendering failure, so nothing is logged for it.
  if (!page) return std::nullopt;
  auto pdf = print_page(*page, limit);
  if (!pdf && log != nullptr) {
    // Uses the current interface language, unlike the fixed German labels on the page.
    const std::string text = i18n::translate("core-mail.pdfRenderFailed");
    (void)diagnostics::record_diagnostic(*log, diagnostics::DiagnosticLevel::error, "receipts", "mail-pdf",
                                         {}, {}, text);
  }
  return pdf;
}

}  // namespace moraven::platform::mail_pdf
