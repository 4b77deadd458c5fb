// kvo studio: a host in the browser. The project folder (Folder), the files
// the page edits (arrangements, drum patterns) as JSON and as the text the
// other kvo commands read, and the engine thread that makes every engine
// call (Studio).
#pragma once

#include "tools/kvo/arrangement.h"
#include "tools/kvo/drums.h"
#include "tools/kvo/outputs.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace kvostudio {

using json = nlohmann::json;

// A request that cannot be done: the HTTP status (4xx: the request, 5xx: the
// engine or the disk) and what is wrong in words. Nothing was changed.
struct RequestError {
  int status;
  std::string message;
};
[[noreturn]] void refuse(int status, const std::string& message);

// The project folder. Every file name the page sends is one of its files:
// relative, without "..", and (symbolic links resolved) inside it.
class Folder {
 public:
  bool open(const std::string& dir, std::string* error);
  const std::string& root() const { return root_; }
  // The absolute path of `name`, or refuse(400/404). `existing`: the file
  // must be there (a regular file); else its folder must be, and a file of
  // that name, if any, must be a regular file inside the folder.
  std::string resolve(const std::string& name, bool existing) const;
  // The name inside the folder of an absolute path, or "" when it is outside.
  std::string relative(const std::string& path) const;
  // The regular files directly in the folder whose names end in one of `ext`.
  std::vector<std::string> list(const std::vector<std::string>& ext) const;

 private:
  std::string root_; // real path, without the trailing '/'
};

// A name that must end in `ext` and stand directly in the folder (no '/').
void checkTopLevelName(const std::string& name, const char* ext);

// The arrangement as the page has it: clip files named inside the folder.
json arrangementToJson(const kvotool::Arrangement& a);
// Validated in whole (refuse(400) with the first fault); clips sorted by
// their start, which is also the order the file is written and queued in.
kvotool::Arrangement arrangementFromJson(const json& j, const Folder& folder);
// The text `kvo export` reads (ARRANGEMENT.md), clip files relative to the
// folder (the arrangement stands in it), or after `folderPrefix`.
std::string arrangementText(const kvotool::Arrangement& a, const std::string& folderPrefix = "");
// An .arr file of the folder, its clip files made folder names.
kvotool::Arrangement loadArrangementFile(const Folder& folder, const std::string& name);

// A drum pattern as the page has it, and as the text of `kvo drums` (DRUMS.md).
json patternToJson(const kvotool::DrumPattern& p, const Folder& folder);
kvotool::DrumPattern patternFromJson(const json& j, const Folder& folder);
std::string patternText(const kvotool::DrumPattern& p, const Folder& folder);
kvotool::DrumPattern loadPatternFile(const Folder& folder, const std::string& name);

// Writes `text` into the folder's file `name` through a temporary file and a
// rename; refuse(500) when it cannot.
void writeFileAtomically(const Folder& folder, const std::string& name, const std::string& text);

// The engine and what it plays. One thread makes every engine call: the
// page's commands are queued to it (call), and between them it drives the
// sequencer timer while the arrangement plays or exports, polls the
// recording and reads the live state the page is sent (live()).
class Studio {
 public:
  explicit Studio(const Folder& folder) : folder_(folder) {}
  ~Studio() { stop(); }
  // AInit on the engine thread; false with the reason when it cannot start.
  bool start(std::string* error);
  // Everything stopped, AEnd, the thread joined.
  void stop();

  // Runs `f` on the engine thread and returns its result, or throws the
  // RequestError it threw (made anew here: an exception does not cross
  // threads).
  template <class F>
  auto call(F f) -> decltype(f()) {
    using R = decltype(f());
    auto failure = std::make_shared<RequestError>(RequestError{0, {}});
    auto task =
        std::make_shared<std::packaged_task<R()>>([f = std::move(f), failure]() mutable -> R {
          try {
            return f();
          } catch (const RequestError& e) {
            *failure = e;
          } catch (const std::exception& e) {
            *failure = RequestError{500, e.what()};
          }
          return R();
        });
    std::future<R> result = task->get_future();
    post([task] { (*task)(); });
    if constexpr (std::is_void_v<R>) {
      result.get();
      if (failure->status) throw RequestError(*failure);
    } else {
      R r = result.get();
      if (failure->status) throw RequestError(*failure);
      return r;
    }
  }

  // The live state as a JSON text, renewed about 30 times a second.
  std::string live() const;

  // The commands, each run on the engine thread through call().
  json sound(const std::string& name);
  json setArrangement(const json& j);
  json openArrangement(const std::string& name);
  void saveArrangement(const std::string& name);
  void play(int32_t from, int32_t loopStart, int32_t loopEnd);
  void stopPlaying();
  void startExport(const std::string& name);

  json openPattern(const std::string& name);
  json setPattern(const json& j);
  void setStep(int voice, int bar, int step, bool on);
  void savePattern(const std::string& name);
  void playDrums();
  void stopDrums();

  void loadLoop(const std::string& file);
  json setLoop(const std::string& name, int32_t value);
  void stopLoop();
  void renderLoop(const std::string& name);
  // The play matrix: `file` struck on 16 steps (-12..12 semitones, or
  // nothing: not struck), rendered into the loop and played.
  void playMatrix(const std::string& file, const json& steps, bool shortSteps);

  void startRecording(bool over, bool countIn);
  json stopRecording();

  json mixer(const json& set);

 private:
  struct Sound {
    std::string playPath;      // what the engine plays
    int32_t length = 0;        // bytes of 44100 Hz 16-bit stereo
    std::vector<int16_t> wave; // (minimum, maximum) per column
  };

  void post(std::function<void()> task);
  void run();
  void tick();
  void publish();
  const Sound& soundOf(const std::string& name);
  json soundsOf(const kvotool::Arrangement& a);
  int32_t prepare();
  void queueArrangement(int32_t from);
  void startArrangement(int32_t from, int32_t end);
  void finishExport(bool stalled);
  void importDrums();
  void startDrumMachine();
  void requireIdle(const char* what) const;

  const Folder& folder_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool quit_ = false;
  std::string live_ = "{}";
  std::atomic<bool> running_{false};

  // Owned by the engine thread.
  int32_t status_ = 0;
  std::map<std::string, Sound> sounds_;
  kvotool::Arrangement arr_;      // as the page edits it
  kvotool::Arrangement prepared_; // as it plays (see prepare)
  int32_t preparedEnd_ = 0;       // 0: to be prepared
  bool playing_ = false;
  int32_t playFrom_ = 0, playEnd_ = 0, loopStart_ = -1, loopEnd_ = -1;
  int32_t cursor_ = 0, timeMs_ = 0;
  bool exporting_ = false;
  std::string exportName_;
  kvotool::SoundOutput exportOutput_;
  int32_t exportEndMs_ = 0, exportMs_ = 0, exportLastMs_ = -1;
  int64_t exportStill_ = 0;
  json exportResult_;
  kvotool::DrumPattern pattern_;
  std::vector<uint16_t> rows_;
  std::vector<int32_t> song_;
  bool drumsPlaying_ = false, drumsRepeat_ = false;
  int32_t drumStep_ = -1, drumBar_ = -1;
  bool loopLoaded_ = false;
  std::string loopFile_;
  std::map<std::string, int32_t> loopValues_;
  int32_t loopLevel_ = 0;
  bool recording_ = false;
  std::string takeName_;
  int32_t inputLevel_ = 0, recordBits_ = 0;
  std::chrono::steady_clock::time_point recordStarted_, lastRecordPoll_, lastPublish_;
  std::vector<std::string> messages_; // engine failures in words, for the page
};

// `kvo studio [DIR] [--port N] [--open]`.
int runStudio(int argc, char** argv);

} // namespace kvostudio
