// kvo studio [DIR] [--port N] [--open]: serves the studio's page on the
// loopback address for the project folder DIR. Every request must carry the
// token printed in the address (the page keeps it as a cookie) and name this
// address as its Host (and Origin, when it has one); the page's commands are
// small JSON requests, the live state a stream of server-sent events.
#include "studio.h"

#include "tools/kvo/commands.h"
#include "tools/kvo/options.h"

#include <httplib.h>

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

// POSIX leaves this declaration to the program; openBrowser hands it to the spawned command, which
// thus gets the studio's own environment.
extern char** environ;

namespace kvostudio {

// The page's files, compiled in (CMake generates their table).
struct Asset {
  // The name is the bare file name that serveAsset compares with the request, such as index.html,
  // and the type is sent as the Content-Type.
  const char* name;
  const char* type;
  // The bytes go out by their size, so the data needs no closing zero and may contain zeros.
  const unsigned char* data;
  size_t size;
};
// Besides supplying the bytes, this table decides which names can be served: a file in the
// installed folder that has no entry here gets a 404.
extern const Asset kAssets[];
extern const size_t kAssetCount;

namespace {

constexpr size_t kMostJson = 1 << 20;     // a command or a whole arrangement
// The server applies this limit to each request's body; body() then holds JSON commands to the
// smaller limit above.
constexpr size_t kMostUpload = 64u << 20; // a sound put into the folder
// The pause between two events of a stream, so a page gets at most about 30 states a second. It is
// also roughly how long an idle stream takes to notice the end.
constexpr auto kEventEvery = std::chrono::milliseconds(33);

// Set when the program is to end, by the signal thread or after the listening loop has returned.
// The event streams read it from the server's worker threads, hence the atomic.
std::atomic<bool> ending{false};

// Reads 24 random bytes and writes each as two hex digits, high half first, so 0xA7 becomes "a7"
// and the token has 48 characters. A failed open or a short read gives an empty string, which
// runStudio must treat as an error: with an empty token, a request that carries none would match.
std::string randomToken() {
  unsigned char b[24];
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  const bool ok = fd >= 0 && read(fd, b, sizeof b) == ssize_t(sizeof b);
  if (fd >= 0) close(fd);
  if (!ok) return {};
  static const char hex[] = "0123456789abcdef";
  std::string t;
  for (unsigned char c : b) t += {hex[c >> 4], hex[c & 15]};
  return t;
}

// Collects the differences of all bytes instead of returning at the first one, so the time taken
// does not tell how much of a guess was right. A different length is answered at once; the token's
// length is fixed and no secret.
bool sameSecret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char d = 0;
  for (size_t i = 0; i < a.size(); ++i) d |= static_cast<unsigned char>(a[i] ^ b[i]);
  return d == 0;
}

// Splits the Cookie header at semicolons and skips the spaces before each name. In "a=1;
// kvo_token=ab" the second part is " kvo_token=ab": the name starts at 1, "kvo_token=" takes 10
// characters, and the value "ab" is read from 11. The first match wins; without one the result is
// empty.
std::string cookieValue(const std::string& header, const std::string& name) {
  std::stringstream in(header);
  std::string part;
  while (std::getline(in, part, ';')) {
    const size_t start = part.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    // The "=" belongs to the comparison, so a cookie whose name merely begins with this one does
    // not match.
    if (part.compare(start, name.size() + 1, name + "=") == 0)
      return part.substr(start + name.size() + 1);
  }
  return {};
}

// Failures reach the page in this one form, an object with the key "error", whichever handler they
// come from.
void sendError(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(json{{"error", message}}.dump(), "application/json");
}

// Gives the request's JSON object or refuses. The code after a refuse() here and in the handlers
// counts on it not returning: it throws the RequestError that api() turns into a reply. An empty
// body is refused too, so a command without arguments still has to send {}.
json body(const httplib::Request& req) {
  if (req.body.size() > kMostJson) refuse(413, "the request is larger than 1 MiB");
  // The false makes a syntax error come back as a discarded value instead of an exception, so it
  // ends as a 400 below and not as the 503 api() gives for other exceptions.
  json j = json::parse(req.body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) refuse(400, "the request's body is not a JSON object");
  return j;
}

// An empty string passes; a missing key, null or a number is refused with 400.
std::string text(const json& j, const char* key) {
  if (!j.contains(key) || !j.at(key).is_string())
    refuse(400, std::string(key) + " (a text) is needed");
  return j.at(key).get<std::string>();
}

// The default stands in for a missing key only. A key that is there with null, a string or a
// fraction such as 1.5 is refused, not replaced.
int32_t number(const json& j, const char* key, int32_t otherwise) {
  if (!j.contains(key)) return otherwise;
  // The range is checked on the 64-bit value before it is narrowed: 3000000000 is refused here,
  // where a direct read as int32_t would wrap.
  if (!j.at(key).is_number_integer() || j.at(key).get<int64_t>() < INT32_MIN ||
      j.at(key).get<int64_t>() > INT32_MAX)
    refuse(400, std::string(key) + " must be a whole number");
  return j.at(key).get<int32_t>();
}

// The whole file at `path` into `out`; false when it cannot be read.
bool readWhole(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  *out = all.str();
  // The stream's own state tells of the failure, for instance a file that could not be opened. An
  // empty file has an empty content and still counts as read.
  return bool(in);
}

// The page's files from the installed share folder beside the tool when it
// is there, else the copies compiled in.
std::string installedWebFolder() {
  char exe[PATH_MAX];
  // readlink writes no closing zero, so one byte of the buffer is kept free and the zero is set at
  // the returned length.
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return {};
  exe[n] = 0;
  std::string dir = exe;
  dir = dir.substr(0, dir.rfind('/'));
  // A tool at /usr/bin/kvo looks in /usr/bin/../share/kvo32t2/studio. The folder counts as
  // installed when its index.html exists; otherwise the empty result makes serveAsset use the
  // compiled-in copies.
  const std::string web = dir + "/../share/kvo32t2/studio";
  struct stat st;
  return stat((web + "/index.html").c_str(), &st) == 0 ? web : std::string();
}

void openBrowser(const std::string& url) {
  pid_t pid;
  const char* argv[] = {"xdg-open", url.c_str(), nullptr};
  // A success means that the command was started, not that a browser opened. A failure is just
  // reported, since the studio can be used by opening the address by hand.
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
    std::fprintf(stderr, "kvo studio: xdg-open could not be started: open %s yourself\n",
                 url.c_str());
    return;
  }
  // Reaped by a thread of its own: xdg-open may wait for the browser.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

} // namespace

// Sets things up in an order that matters: the token, the temporary folder and the signal mask
// come before the engine starts, and the port is bound before the address is put together. It then
// blocks in the listening loop until the server stops, and takes things down in the reverse
// direction. The return value is the tool's exit code.
int runStudio(int argc, char** argv) {
  std::string dir = ".";
  long port = 0;
  bool openIt = false;
  CLI::App app;
  app.add_option("DIR", dir);
  // 0, the default, lets the system choose a free port. The check also keeps the later conversion
  // to int free of loss.
  app.add_option("--port", port)->check(kvotool::whole(0, 65535));
  app.add_flag("--open", openIt);
  if (const int code = kvotool::parseCommand(app, argc, argv); code != kvotool::kGoOn) return code;
  Folder folder;
  std::string error;
  if (!folder.open(dir, &error)) {
    std::fprintf(stderr, "kvo studio: %s\n", error.c_str());
    return kvotool::ExitBadInput;
  }
  const std::string token = randomToken();
  if (token.empty()) {
    std::fprintf(stderr, "kvo studio: /dev/urandom cannot be read for the page's token\n");
    return kvotool::ExitEngine;
  }
  // The engine's temporary files (and the drum voices) in a folder of this
  // process's own.
  const char* tmp = std::getenv("TMPDIR");
  std::string tempTemplate = std::string(tmp && *tmp ? tmp : "/tmp") + "/kvo-studio-XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs a writable, zero-terminated copy of
  // the template.
  std::vector<char> tempName(tempTemplate.begin(), tempTemplate.end());
  tempName.push_back(0);
  if (!mkdtemp(tempName.data())) {
    std::fprintf(stderr, "kvo studio: cannot make a temporary folder in %s\n",
                 tmp && *tmp ? tmp : "/tmp");
    return kvotool::ExitOutput;
  }
  const std::string tempDir = tempName.data();
  // Done before the engine and the server start their threads, because changing the environment
  // while another thread reads it is not allowed. The earlier tmp pointer must not be used after
  // this, as setenv may make it invalid.
  setenv("TMPDIR", (tempDir + "/").c_str(), 1);

  // Ctrl-C and SIGTERM are taken by a thread of their own: every other
  // thread, the engine's too, has them blocked.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // A new thread inherits the mask of the one that creates it, so this must come before
  // studio.start() and the server. A thread started earlier could receive Ctrl-C with the default
  // action, which ends the process without the cleanup below. sigwait needs the signals blocked as
  // well.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  Studio studio(folder);
  if (!studio.start(&error)) {
    std::fprintf(stderr, "kvo studio: %s\n", error.c_str());
    rmdir(tempDir.c_str());
    return kvotool::ExitEngine;
  }

  httplib::Server server;
  // The server takes ownership of the pool. An open event stream occupies one of the 16 workers
  // for as long as it lasts, so each open page leaves fewer for commands.
  server.new_task_queue = [] { return new httplib::ThreadPool(16); };
  server.set_payload_max_length(kMostUpload);
  server.set_keep_alive_max_count(1000);
  // Both ways give the port actually bound, or -1 on failure. Binding apart from listening makes
  // the number known in time for the Host check and the printed address.
  const int bound = port == 0 ? server.bind_to_any_port("127.0.0.1")
                              : (server.bind_to_port("127.0.0.1", int(port)) ? int(port) : -1);
  if (bound <= 0) {
    std::fprintf(stderr, "kvo studio: cannot listen on 127.0.0.1:%ld: %s\n", port,
                 std::strerror(errno));
    studio.stop();
    rmdir(tempDir.c_str());
    return kvotool::ExitOutput;
  }
  // Built from the bound port, not the requested one, which may be 0. The Host check compares with
  // exactly this text, so a request for localhost with the same port is refused.
  const std::string host = "127.0.0.1:" + std::to_string(bound);
  const std::string origin = "http://" + host;
  const std::string url = origin + "/?token=" + token;
  const std::string webFolder = installedWebFolder();

  // Every request: the served address as Host (no DNS rebinding), no foreign
  // Origin, and the token (the address's query on the first load, then the
  // cookie it sets or a header).
  server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Host") != host) {
      sendError(res, 403, "this studio answers only requests for " + host);
      return httplib::Server::HandlerResponse::Handled;
    }
    // A missing Origin is accepted, since browsers do not send one with every request; the token
    // is still needed then.
    if (req.has_header("Origin") && req.get_header_value("Origin") != origin) {
      sendError(res, 403, "requests from another site are refused");
      return httplib::Server::HandlerResponse::Handled;
    }
    // The first source present decides, with no falling back: a wrong token in the address is
    // refused even when the cookie is right. The order is address, header, cookie.
    const std::string given = req.has_param("token") ? req.get_param_value("token")
                              : req.has_header("X-Kvo-Token")
                                  ? req.get_header_value("X-Kvo-Token")
                                  : cookieValue(req.get_header_value("Cookie"), "kvo_token");
    if (!sameSecret(given, token)) {
      sendError(res, 401,
                "the studio's token is missing or wrong: open the address kvo studio printed");
      return httplib::Server::HandlerResponse::Handled;
    }
    // The page's later requests carry this cookie by themselves. HttpOnly keeps it from scripts,
    // and SameSite=Strict keeps the browser from sending it with requests that other sites start.
    res.set_header("Set-Cookie", "kvo_token=" + token + "; Path=/; HttpOnly; SameSite=Strict");
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    // Unhandled lets the request go on to its route; Handled, above, ends it with the reply
    // already set.
    return httplib::Server::HandlerResponse::Unhandled;
  });

  // A handler's refusals and the engine's failures as a status and words.
  using Handler = std::function<json(const httplib::Request&)>;
  // Wraps a handler that returns JSON into one that fills the response. The handler is captured by
  // value because the returned function lives on in the server's route table after this call has
  // ended.
  const auto api = [&](Handler h) {
    return [h](const httplib::Request& req, httplib::Response& res) {
      try {
        res.set_content(h(req).dump(), "application/json");
      } catch (const RequestError& e) {
        sendError(res, e.status, e.message);
      } catch (const std::exception& e) {
        sendError(res, 503, std::string("the engine did not answer: ") + e.what());
      }
    };
  };

  // Looks the name up in the table first, so the path on disk is made from a listed name and not
  // from whatever was asked for. The installed copy is read anew on each request, so a changed
  // file shows on the next load; if it cannot be read, the compiled-in copy is sent.
  const auto serveAsset = [&](const std::string& name, httplib::Response& res) {
    for (size_t i = 0; i < kAssetCount; ++i) {
      if (name != kAssets[i].name) continue;
      std::string data;
      if (!webFolder.empty() && readWhole(webFolder + "/" + name, &data))
        return res.set_content(data, kAssets[i].type);
      return res.set_content(reinterpret_cast<const char*>(kAssets[i].data), kAssets[i].size,
                             kAssets[i].type);
    }
    sendError(res, 404, "no such page file");
  };
  server.Get(
      "/", [&](const httplib::Request&, httplib::Response& res) { serveAsset("index.html", res); });
  // The whole path must fit the pattern: lower-case letters, a dot and one of three endings.
  // /web/app.js reaches serveAsset, while a name with a digit, a second dot or a subfolder does
  // not.
  server.Get(R"(/web/([a-z]+\.(?:js|css|html)))",
             [&](const httplib::Request& req, httplib::Response& res) {
               serveAsset(req.matches[1], res);
             });

  server.Get("/api/events", [&](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    // The server calls this function again and again on one worker thread, and each call sends one
    // event; returning false ends the stream. The blank line after the data is what closes an
    // event in this format.
    res.set_chunked_content_provider("text/event-stream",
                                     [&studio](size_t, httplib::DataSink& sink) {
                                       if (ending) return false;
                                       // Asked directly on the worker's thread, not through
                                       // studio.call as the commands are, so live() has to bear
                                       // calls from several streams at once and alongside a
                                       // running command.
                                       const std::string event = "data: " + studio.live() + "\n\n";
                                       if (!sink.write(event.data(), event.size())) return false;
                                       std::this_thread::sleep_for(kEventEvery);
                                       return !ending.load();
                                     });
  });

  server.Get("/api/files", api([&](const httplib::Request&) -> json {
               // The lists come from the folder itself without going through studio.call. A .wav
               // file appears both among the sounds and among the takes.
               return {{"folder", folder.root()},
                       {"sounds", folder.list({".wav", ".tp", ".flac", ".ogg", ".aiff", ".aif"})},
                       {"arrangements", folder.list({".arr"})},
                       {"patterns", folder.list({".drums"})},
                       {"takes", folder.list({".wav"})}};
             }));
  server.Get("/api/sound", api([&](const httplib::Request& req) -> json {
               const std::string name = req.get_param_value("name");
               // The inner functions here and below capture the handler's locals by reference, so
               // studio.call must have finished running them before it returns.
               return studio.call([&] { return studio.sound(name); });
             }));
  // A file of the folder, for the page's player and downloads.
  server.Get("/api/file", [&](const httplib::Request& req, httplib::Response& res) {
    // This route answers with the file's bytes, not JSON, so it does not go through api() and has
    // to turn refusals into replies itself.
    try {
      const std::string name = req.get_param_value("name");
      const std::string path = folder.resolve(name, true);
      std::string data;
      if (!readWhole(path, &data)) refuse(500, "cannot read " + name);
      // The length test comes first because the subtraction would otherwise point before the start
      // of a short name. Case is ignored, so TAKE.WAV is sent as audio/wav too.
      const bool wav = name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".wav") == 0;
      // "drums/kick.wav" gives "kick.wav". Without a slash rfind returns npos, and adding 1 wraps
      // it to 0, which keeps the whole name.
      std::string base = name.substr(name.rfind('/') + 1);
      res.set_header("Content-Disposition", "attachment; filename=\"" + base + "\"");
      res.set_content(data, wav ? "audio/wav" : "application/octet-stream");
    } catch (const RequestError& e) {
      sendError(res, e.status, e.message);
    }
  });
  // A sound put into the folder as a new file.
  server.Post("/api/upload", api([&](const httplib::Request& req) -> json {
                // The name comes in the query because the body is the sound's raw bytes; the JSON
                // limit of body() therefore does not apply here.
                const std::string name = req.get_param_value("name");
                const std::string path = folder.resolve(name, false);
                struct stat st;
                // Gives the common case a clear 409. O_EXCL below still decides: if the file
                // appears between this test and the open, the open fails and nothing is
                // overwritten.
                if (stat(path.c_str(), &st) == 0) refuse(409, name + " is there already");
                if (req.body.size() < 44) refuse(400, "the upload is no sound file");
                const int fd =
                    open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
                if (fd < 0) refuse(500, "cannot create " + name + ": " + std::strerror(errno));
                const bool ok =
                    write(fd, req.body.data(), req.body.size()) == ssize_t(req.body.size());
                // close stands first so that the descriptor is closed even when the write failed.
                // A short write counts as a failure, and the partial file is removed so that the
                // name is free for another try.
                if (close(fd) != 0 || !ok) {
                  unlink(path.c_str());
                  refuse(500, "cannot write " + name);
                }
                return {{"file", name}};
              }));

  server.Get("/api/arrangement", api([&](const httplib::Request& req) -> json {
               const std::string name = req.get_param_value("name");
               return studio.call([&] { return studio.openArrangement(name); });
             }));
  server.Put("/api/arrangement", api([&](const httplib::Request& req) -> json {
               const json j = body(req);
               if (!j.contains("arrangement")) refuse(400, "arrangement is needed");
               // The reply is what the studio returns, not an echo of what was sent. Checking for
               // the key first matters, as at() would throw and end as a 503.
               return studio.call([&] { return studio.setArrangement(j.at("arrangement")); });
             }));
  server.Post("/api/arrangement/save", api([&](const httplib::Request& req) -> json {
                const std::string name = text(body(req), "name");
                studio.call([&] { studio.saveArrangement(name); });
                return {{"saved", name}};
              }));
  server.Post("/api/play", api([&](const httplib::Request& req) -> json {
                const json j = body(req);
                // A missing start means 0; missing loop ends are passed on as -1, a value the page
                // can also send itself.
                const int32_t from = number(j, "from", 0), ls = number(j, "loopStart", -1),
                              le = number(j, "loopEnd", -1);
                studio.call([&] { studio.play(from, ls, le); });
                return {{"playing", true}};
              }));
  server.Post("/api/stop", api([&](const httplib::Request& req) -> json {
                // Called for its check alone: the body must be a JSON object, though nothing in it
                // is used.
                body(req);
                studio.call([&] { studio.stopPlaying(); });
                return {{"playing", false}};
              }));
  server.Post("/api/export", api([&](const httplib::Request& req) -> json {
                const std::string name = text(body(req), "name");
                studio.call([&] { studio.startExport(name); });
                return {{"exporting", name}};
              }));

  server.Get("/api/drums", api([&](const httplib::Request& req) -> json {
               const std::string name = req.get_param_value("name");
               return studio.call([&] { return studio.openPattern(name); });
             }));
  server.Put("/api/drums", api([&](const httplib::Request& req) -> json {
               const json j = body(req);
               if (!j.contains("pattern")) refuse(400, "pattern is needed");
               return studio.call([&] { return studio.setPattern(j.at("pattern")); });
             }));
  server.Post("/api/drums/step", api([&](const httplib::Request& req) -> json {
                const json j = body(req);
                // Missing numbers become -1 and go on to setStep like any others; this handler
                // checks their type but not whether they fit the pattern.
                const int voice = number(j, "voice", -1), bar = number(j, "bar", -1),
                          step = number(j, "step", -1);
                if (!j.contains("on") || !j.at("on").is_boolean())
                  refuse(400, "on (true or false) is needed");
                const bool on = j.at("on").get<bool>();
                studio.call([&] { studio.setStep(voice, bar, step, on); });
                return {{"voice", voice}, {"bar", bar}, {"step", step}, {"on", on}};
              }));
  server.Post("/api/drums/save", api([&](const httplib::Request& req) -> json {
                const std::string name = text(body(req), "name");
                studio.call([&] { studio.savePattern(name); });
                return {{"saved", name}};
              }));
  server.Post("/api/drums/play", api([&](const httplib::Request& req) -> json {
                body(req);
                studio.call([&] { studio.playDrums(); });
                return {{"drumsPlaying", true}};
              }));
  server.Post("/api/drums/stop", api([&](const httplib::Request& req) -> json {
                body(req);
                studio.call([&] { studio.stopDrums(); });
                return {{"drumsPlaying", false}};
              }));

  server.Post("/api/loop/load", api([&](const httplib::Request& req) -> json {
                const std::string file = text(body(req), "file");
                studio.call([&] { studio.loadLoop(file); });
                return {{"loop", file}};
              }));
  server.Post("/api/loop/set", api([&](const httplib::Request& req) -> json {
                const json j = body(req);
                const std::string name = text(j, "name");
                // Needed because number() would quietly take 0 for a missing value and set that.
                if (!j.contains("value")) refuse(400, "value is needed");
                const int32_t value = number(j, "value", 0);
                return studio.call([&] { return studio.setLoop(name, value); });
              }));
  server.Post("/api/loop/stop", api([&](const httplib::Request& req) -> json {
                body(req);
                studio.call([&] { studio.stopLoop(); });
                return {{"loop", nullptr}};
              }));
  server.Post("/api/loop/render", api([&](const httplib::Request& req) -> json {
                const std::string name = text(body(req), "name");
                studio.call([&] { studio.renderLoop(name); });
                return {{"rendered", name}};
              }));

  server.Post("/api/loop/matrix", api([&](const httplib::Request& req) -> json {
                const json j = body(req);
                const std::string file = text(j, "file");
                if (!j.contains("steps")) refuse(400, "steps are needed");
                // A missing "short" means false, and so do the two flags of /api/record/start when
                // they are left out.
                const bool shortSteps = j.value("short", false);
                // The steps are handed over as raw JSON; beyond the key being there, their form is
                // not looked at here.
                studio.call([&] { studio.playMatrix(file, j.at("steps"), shortSteps); });
                return {{"matrix", file}};
              }));
  server.Post("/api/record/start", api([&](const httplib::Request& req) -> json {
                const json j = body(req);
                const bool over = j.value("over", false), countIn = j.value("countIn", false);
                studio.call([&] { studio.startRecording(over, countIn); });
                return {{"recording", true}};
              }));
  server.Post("/api/record/stop", api([&](const httplib::Request& req) -> json {
                body(req);
                return studio.call([&] { return studio.stopRecording(); });
              }));

  server.Get("/api/mixer", api([&](const httplib::Request&) -> json {
               // Reading is the same call as the POST below, with an empty object in place of the
               // changes.
               return studio.call([&] { return studio.mixer(json::object()); });
             }));
  server.Post("/api/mixer", api([&](const httplib::Request& req) -> json {
                const json j = body(req);
                return studio.call([&] { return studio.mixer(j); });
              }));

  std::atomic<bool> signalled{false};
  // Waits for Ctrl-C or SIGTERM in ordinary thread context, where stopping the server is allowed,
  // unlike in a signal handler. The flags are set before server.stop() so that the main thread and
  // the event streams already see them once the listening loop ends.
  std::thread signals([&] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    signalled = true;
    ending = true;
    server.stop();
  });
  std::printf("kvo studio: %s at %s\n", folder.root().c_str(), url.c_str());
  std::printf("kvo studio: Ctrl-C ends it\n");
  // When stdout is a pipe or a file it is buffered, and without this the address could stay unseen
  // while the loop below blocks.
  std::fflush(stdout);
  if (openIt) openBrowser(url);
  // Blocks until server.stop() is called or the loop ends by itself.
  server.listen_after_bind();
  // Repeated here for the case in which the server ended without a signal and the thread above has
  // not set it.
  ending = true;
  // The server ended on its own: a signal of ours ends the waiting thread.
  if (!signalled) pthread_kill(signals.native_handle(), SIGTERM);
  // The thread uses this function's locals by reference, so it must be over before they go. In the
  // case without a signal, the SIGTERM sent to it is taken by its sigwait and does not end the
  // process.
  signals.join();
  // Comes after the server has ended, so that no new command reaches a stopped studio, and before
  // the temporary folder is removed, as the engine keeps its files there.
  studio.stop();
  std::string rm = tempDir;
  std::error_code ec;
  // With the error code given, a failure is not thrown; it is ignored, and the exit code stays
  // that of a normal end.
  std::filesystem::remove_all(rm, ec);
  std::fprintf(stderr, "kvo studio: ended\n");
  return kvotool::ExitDone;
}

} // namespace kvostudio

namespace kvotool {
int cmdStudio(int argc, char** argv) { return kvostudio::runStudio(argc, argv); }
} // namespace kvotool
