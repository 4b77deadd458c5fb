// Paths that name no regular file: a FIFO, a device, a directory. The Linux
// layer refuses them without waiting, and every call that opens a file by
// name returns with its failure value. Each call runs in a child process with
// a time limit, so a call that blocks fails its test instead of hanging the run.
#include "support/clip_files.h"
#include "support/engine_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

using namespace kvo;

namespace {

constexpr int kChildSeconds = 10;

// Runs `body` in a child process. "ok" when it returned true, "failed" when it
// returned false, "hung" when it had not ended after kChildSeconds (it is then
// killed).
std::string inChild(const std::function<bool()>& body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) _exit(body() ? 0 : 1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kChildSeconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return "hung";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status) == 0 ? "ok" : "failed";
  return "died with signal " + std::to_string(WTERMSIG(status));
}

class SpecialFileTest : public EngineTest {
 protected:
  std::string fifo;
  void SetUp() override {
    EngineTest::SetUp();
    fifo = dir + "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  }
};

} // namespace

TEST_F(SpecialFileTest, OnlyRegularFilesOpen) {
  const std::string regular = dir + "regular.bin";
  clipfiles::writeFile(regular, clipfiles::pattern(100));
  const struct Case {
    const char* what;
    std::string path;
    uint32_t access, creation;
    bool opens;
  } cases[] = {
      {"a FIFO for reading", fifo, plat::AccessRead, plat::OpenExisting, false},
      {"a FIFO for writing", fifo, plat::AccessWrite, plat::OpenExisting, false},
      {"a FIFO made anew", fifo, plat::AccessRead | plat::AccessWrite, plat::CreateAlways, false},
      {"a device for reading", "/dev/null", plat::AccessRead, plat::OpenExisting, false},
      {"a device made anew", "/dev/null", plat::AccessWrite, plat::CreateAlways, false},
      {"a directory", dir, plat::AccessRead, plat::OpenExisting, false},
      {"a regular file", regular, plat::AccessRead, plat::OpenExisting, true},
      {"a new file", dir + "new.bin", plat::AccessRead | plat::AccessWrite, plat::CreateAlways,
       true},
  };
  for (const Case& c : cases) {
    const std::string how = inChild([&] {
      const plat::FileHandle f =
          plat::fileOpen(c.path.c_str(), c.access, plat::ShareRead, c.creation, plat::HintNone);
      if (f == plat::kNoFile) return !c.opens;
      // What opens reads and writes as a blocking descriptor again.
      const bool blocking = (fcntl(static_cast<int>(f), F_GETFL) & O_NONBLOCK) == 0;
      plat::fileClose(f);
      return c.opens && blocking;
    });
    EXPECT_EQ(how, "ok") << c.what;
  }
  // The FIFO is still a FIFO: nothing was made in its place.
  struct stat st;
  ASSERT_EQ(stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(SpecialFileTest, CallsThatOpenByNameReturnOnAFifo) {
  const char* f = fifo.c_str();
  const struct Case {
    const char* what;
    std::function<bool()> call; // true when the call gave its failure value
  } cases[] = {
      {"AWaveDauer", [&] { return AWaveDauer(f) == 0; }},
      {"AWelle",
       [&] {
         int16_t columns[8];
         return AWelle(f, 4, columns) == 1;
       }},
      {"ALoad",
       [&] {
         PictureInfo info{};
         std::snprintf(info.pictureFile, sizeof info.pictureFile, "%s", f);
         ALoad(&info);
         return info.pictureDC == 0;
       }},
      {"DPlayFile",
       [&] {
         if (AInit(0) != 0) return false;
         DStart(0);
         const bool refused = DPlayFile(f, 0, 1) == 1 && DPlayFileCheck(1) == 0;
         AEnd();
         return refused;
       }},
      {"AExport",
       [&] {
         if (AInit(0) != 0) return false;
         const int32_t r = AExport(f, 17640);
         const bool refused = (r & StatusNoExportFile) != 0 && eng.arrange.outputMode == 0;
         AExport("", 0);
         AEnd();
         return refused;
       }},
      {"a clip in an export",
       [&] {
         if (AInit(0) != 0) return false;
         clipfiles::queueFile(0, fifo, 0);
         const std::string out = dir + "out.wav";
         AExport(out.c_str(), 17640);
         AStart(17640);
         for (int i = 0; i < 100000 && AGetTime(0) <= 100; ++i) RTimer();
         const int32_t r = AExport("", 0);
         AEnd();
         return (r & StatusClipsDropped) != 0;
       }},
  };
  for (const Case& c : cases) EXPECT_EQ(inChild(c.call), "ok") << c.what;
}
